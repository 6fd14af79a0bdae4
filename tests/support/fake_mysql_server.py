#!/usr/bin/python3
# A fake MySQL server for the tests of login methods: it speaks just enough of the protocol to
# offer a login method, or to ask the client to switch to another, and records every byte that
# arrives (after TLS, when it offers TLS: what the server itself would see). Prints
# "listening on 127.0.0.1:<port>" once it accepts connections, then one line "recv <hex>" per
# packet received and "query <text>" per statement.
import argparse
import hashlib
import os
import socket
import ssl
import struct
import sys
import threading

# Capability flags (the protocol's).
CLIENT_LONG_PASSWORD = 0x1
CLIENT_FOUND_ROWS = 0x2
CLIENT_LONG_FLAG = 0x4
CLIENT_CONNECT_WITH_DB = 0x8
CLIENT_PROTOCOL_41 = 0x200
CLIENT_SSL = 0x800
CLIENT_TRANSACTIONS = 0x2000
CLIENT_SECURE_CONNECTION = 0x8000
CLIENT_MULTI_STATEMENTS = 0x10000
CLIENT_MULTI_RESULTS = 0x20000
CLIENT_PLUGIN_AUTH = 0x80000
CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA = 0x200000

COM_QUIT = 0x01
COM_QUERY = 0x03


def parse_arguments():
    p = argparse.ArgumentParser()
    p.add_argument("--password", required=True)
    # The method that the greeting names.
    p.add_argument("--method", default="mysql_native_password")
    # After the client's first answer, ask it to switch to this method.
    p.add_argument("--switch-to", default="")
    # caching_sha2_password: "fast" (the server knows the account's hash and checks the
    # scramble) or "full" (it asks for the password itself).
    p.add_argument("--sha2", default="fast", choices=["fast", "full"])
    # The server status flags of every OK packet (512: NO_BACKSLASH_ESCAPES).
    p.add_argument("--status", type=int, default=2)
    # The session's character sets that a query of character_set_client, _connection and _results
    # gets, comma-separated, whatever the client set.
    p.add_argument("--charsets", default="latin1,latin1,latin1")
    # Offer TLS with this certificate and key.
    p.add_argument("--tls-cert", default="")
    p.add_argument("--tls-key", default="")
    return p.parse_args()


ARGS = parse_arguments()
LOG_LOCK = threading.Lock()


def log(line):
    with LOG_LOCK:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


class Link:
    def __init__(self, sock):
        self.sock = sock
        self.seq = 0

    def read_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise EOFError
            data += chunk
        return data

    def read(self):
        header = self.read_exact(4)
        length = header[0] | header[1] << 8 | header[2] << 16
        self.seq = (header[3] + 1) & 0xFF
        payload = self.read_exact(length)
        log("recv " + payload.hex())
        return payload

    def write(self, payload):
        self.sock.sendall(struct.pack("<I", len(payload))[:3] + bytes([self.seq]) + payload)
        self.seq = (self.seq + 1) & 0xFF

    def ok(self):
        self.write(b"\x00\x00\x00" + struct.pack("<HH", ARGS.status, 0))

    def row_of_texts(self, values):
        """A result set of one row of texts, its columns named after the values."""
        def lenenc(b):
            return bytes([len(b)]) + b  # short texts only
        self.write(bytes([len(values)]))
        for v in values:
            # catalog, schema, table, org table, name, org name; then the fixed part: latin1,
            # length 64, VAR_STRING, no flags, no decimals.
            self.write(lenenc(b"def") + b"\x00" * 3 + lenenc(v.encode()) + b"\x00" + b"\x0c" +
                       struct.pack("<HIBHB", 8, 64, 0xFD, 0, 0) + b"\x00\x00")
        self.write(b"\xfe\x00\x00" + struct.pack("<H", ARGS.status))
        self.write(b"".join(lenenc(v.encode()) for v in values))
        self.write(b"\xfe\x00\x00" + struct.pack("<H", ARGS.status))

    def error(self, code, message):
        self.write(b"\xff" + struct.pack("<H", code) + b"#28000" + message.encode())


def greeting(nonce, tls):
    caps = (CLIENT_LONG_PASSWORD | CLIENT_FOUND_ROWS | CLIENT_LONG_FLAG | CLIENT_CONNECT_WITH_DB |
            CLIENT_PROTOCOL_41 | CLIENT_TRANSACTIONS | CLIENT_SECURE_CONNECTION |
            CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS | CLIENT_PLUGIN_AUTH |
            CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA)
    if tls:
        caps |= CLIENT_SSL
    return (b"\x0a" + b"8.0.36-fake\x00" + struct.pack("<I", 1) + nonce[:8] + b"\x00" +
            struct.pack("<H", caps & 0xFFFF) + b"\x08" + struct.pack("<H", ARGS.status) +
            struct.pack("<H", caps >> 16) + bytes([len(nonce) + 1]) + b"\x00" * 10 +
            nonce[8:] + b"\x00" + ARGS.method.encode() + b"\x00")


def auth_response(packet):
    """The auth data of the client's answer to the greeting."""
    caps = struct.unpack("<I", packet[:4])[0]
    rest = packet[32:]
    rest = rest[rest.index(b"\x00") + 1:]  # the user name
    if caps & CLIENT_PLUGIN_AUTH_LENENC_CLIENT_DATA:
        length = rest[0]  # short answers only: one byte of length
        return rest[1:1 + length]
    return rest[1:1 + rest[0]]


def sha2_scramble(password, nonce):
    h1 = hashlib.sha256(password).digest()
    h2 = hashlib.sha256(h1).digest()
    h3 = hashlib.sha256(h2 + nonce).digest()
    return bytes(a ^ b for a, b in zip(h1, h3))


def caching_sha2(link, scramble, nonce):
    """The server side of caching_sha2_password after the client's scramble; True when logged in."""
    password = ARGS.password.encode()
    if ARGS.sha2 == "fast":
        if scramble != sha2_scramble(password, nonce):
            link.error(1045, "Access denied")
            return False
        link.write(b"\x01\x03")
        return True
    link.write(b"\x01\x04")
    # What comes now is what the client gives a server that asks for the password.
    link.read()
    return True


def serve(sock):
    link = Link(sock)
    nonce = os.urandom(20).replace(b"\x00", b"\x01")
    tls = bool(ARGS.tls_cert)
    link.write(greeting(nonce, tls))
    answer = link.read()
    if tls and len(answer) == 32:  # an SSL request: the rest comes over TLS
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.tls_cert, ARGS.tls_key)
        link.sock = context.wrap_socket(sock, server_side=True)
        answer = link.read()
    method = ARGS.method
    data = auth_response(answer)
    if ARGS.switch_to:
        method = ARGS.switch_to
        nonce = os.urandom(20).replace(b"\x00", b"\x01")
        # dialog's data is its question: 4, a password question, then the prompt.
        data = b"\x04Password: " if method == "dialog" else nonce + b"\x00"
        link.write(b"\xfe" + method.encode() + b"\x00" + data)
        data = link.read()
    if method == "caching_sha2_password":
        if not caching_sha2(link, data, nonce):
            return
    link.ok()  # any other method: whatever came is taken, as a hostile server would
    while True:
        command = link.read()
        if not command or command[0] == COM_QUIT:
            return
        if command[0] == COM_QUERY:
            text = command[1:].decode("latin1")
            log("query " + text)
            if text.startswith("SELECT") and "character_set_client" in text:
                link.row_of_texts(ARGS.charsets.split(","))
                continue
        link.ok()


def handle(sock):
    try:
        serve(sock)
    except (EOFError, OSError, ssl.SSLError):
        pass
    finally:
        sock.close()


def main():
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    log("listening on 127.0.0.1:%d" % server.getsockname()[1])
    while True:
        sock, _ = server.accept()
        threading.Thread(target=handle, args=(sock,), daemon=True).start()


if __name__ == "__main__":
    main()
