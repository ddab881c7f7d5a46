#!/usr/bin/python3
"""A stand-in ntfy server for the UI demo: records every request's raw bytes.

    ntfy_recorder.py PORT_FILE RECORD_FILE

Listens on 127.0.0.1 (a free port, written to PORT_FILE), answers every
request with 200 and appends its bytes to RECORD_FILE. Stops by itself after
15 minutes or 50 requests.
"""
import socket
import sys
import time

port_file, record_file = sys.argv[1], sys.argv[2]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(8)
server.settimeout(1.0)
with open(port_file, "w") as out:
    out.write(str(server.getsockname()[1]))

deadline = time.monotonic() + 900
requests = 0
while time.monotonic() < deadline and requests < 50:
    try:
        connection, _ = server.accept()
    except socket.timeout:
        continue
    requests += 1
    connection.settimeout(5.0)
    data = b""
    try:
        # The body is chunked: it ends with the empty chunk.
        while not data.endswith(b"0\r\n\r\n"):
            piece = connection.recv(65536)
            if not piece:
                break
            data += piece
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass
    finally:
        connection.close()
    with open(record_file, "ab") as out:
        out.write(data + b"\n=== end of request\n")
