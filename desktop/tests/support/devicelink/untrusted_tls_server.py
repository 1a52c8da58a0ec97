#!/usr/bin/env python3
"""HTTPS server with a certificate that nobody trusts, for one connection.

Makes a fresh self-signed certificate for 127.0.0.1, listens on 127.0.0.1 at a
port the system chooses, prints that port on a line of its own, answers one
connection with a token (if the client accepts the certificate at all) and
exits. Gives up after 30 seconds without a connection.
"""
import os
import socket
import ssl
import subprocess
import sys
import tempfile

with tempfile.TemporaryDirectory() as directory:
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
        check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)

    with socket.create_server(("127.0.0.1", 0)) as listener:
        listener.settimeout(30)
        print(listener.getsockname()[1], flush=True)
        connection, _ = listener.accept()
        connection.settimeout(30)
        try:
            with context.wrap_socket(connection, server_side=True) as tls:
                tls.recv(65536)
                body = b'{"token":"should-never-be-seen"}'
                tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
        except (ssl.SSLError, OSError):
            pass  # the client refused the certificate, as it should
sys.exit(0)
