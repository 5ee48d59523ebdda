#!/usr/bin/env python3
"""A time-stamp authority (RFC 3161) on 127.0.0.1 for the release tests, around a command.

    local_tsa.py --dir DIR [--openssl PATH] -- COMMAND [ARG...]

Makes a root certificate and a time-stamping certificate issued by it in DIR, answers time-stamp
queries over HTTP with `openssl ts -reply`, and runs COMMAND with
    ORV_TIMESTAMP_URL   the authority's address, http://127.0.0.1:<port>/
    ORV_TIMESTAMP_CA    DIR/tsa-root.pem, the only root its time-stamps chain to
    ORV_TIMESTAMP_NAME  the common name of its time-stamping certificate
The exit status is COMMAND's; 2 when the authority cannot be set up. The keys are made anew on every
run, so a time-stamp that verifies against DIR/tsa-root.pem came from this run's authority.
"""
import argparse
import http.server
import os
import subprocess
import sys
import tempfile
import threading

TSA_NAME = "OrvCollectInfo test time-stamp authority"

CONFIG = """\
[ tsa ]
default_tsa = tsa_config

[ tsa_config ]
dir = {dir}
serial = $dir/tsa-serial
crypto_device = builtin
signer_cert = $dir/tsa-cert.pem
certs = $dir/tsa-root.pem
signer_key = $dir/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256

[ tsa_leaf ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def run(args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)


def make_authority(work, openssl):
    config = os.path.join(work, "tsa.cnf")
    with open(config, "w") as f:
        f.write(CONFIG.format(dir=work))
    with open(os.path.join(work, "tsa-serial"), "w") as f:
        f.write("01\n")
    root_key, root = os.path.join(work, "tsa-root-key.pem"), os.path.join(work, "tsa-root.pem")
    run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256", "-days", "2",
         "-keyout", root_key, "-out", root, "-subj", "/CN=OrvCollectInfo test time-stamp root",
         "-addext", "basicConstraints=critical,CA:true", "-addext", "keyUsage=critical,keyCertSign"])
    csr = os.path.join(work, "tsa.csr")
    run([openssl, "req", "-newkey", "rsa:2048", "-nodes", "-sha256", "-keyout",
         os.path.join(work, "tsa-key.pem"), "-out", csr, "-subj", "/CN=" + TSA_NAME])
    run([openssl, "x509", "-req", "-in", csr, "-CA", root, "-CAkey", root_key, "-CAcreateserial",
         "-days", "2", "-sha256", "-extfile", config, "-extensions", "tsa_leaf",
         "-out", os.path.join(work, "tsa-cert.pem")])
    return config, root


def serve(work, openssl, config):
    lock = threading.Lock()  # one reply at a time: they share the serial file

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            with lock, tempfile.TemporaryDirectory(dir=work) as scratch:
                query_file = os.path.join(scratch, "query.tsq")
                reply_file = os.path.join(scratch, "reply.tsr")
                with open(query_file, "wb") as f:
                    f.write(query)
                result = subprocess.run([openssl, "ts", "-reply", "-config", config, "-queryfile",
                                         query_file, "-out", reply_file], capture_output=True)
                if result.returncode != 0:
                    self.send_error(400, "openssl ts -reply failed")
                    sys.stderr.write(result.stderr.decode(errors="replace"))
                    return
                with open(reply_file, "rb") as f:
                    reply = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, format, *args):
            sys.stderr.write("local TSA: " + (format % args) + "\n")

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--openssl", default="openssl")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command")
    os.makedirs(args.dir, exist_ok=True)
    work = os.path.abspath(args.dir)
    try:
        config, root = make_authority(work, args.openssl)
    except subprocess.CalledProcessError as e:
        sys.stderr.write("local TSA: setting up failed: %s\n%s" % (e.cmd, e.stderr.decode(errors="replace")))
        return 2
    server = serve(work, args.openssl, config)
    env = dict(os.environ)
    env["ORV_TIMESTAMP_URL"] = "http://127.0.0.1:%d/" % server.server_address[1]
    env["ORV_TIMESTAMP_CA"] = root
    env["ORV_TIMESTAMP_NAME"] = TSA_NAME
    try:
        return subprocess.run(command, env=env).returncode
    finally:
        server.shutdown()


if __name__ == "__main__":
    sys.exit(main())
