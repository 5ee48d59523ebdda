# Cross-build dependencies: filled in by the Windows build work.
