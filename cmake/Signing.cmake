# Module signing: filled in by the trust/loading work.
