#!/usr/bin/python3
"""A stand-in for the Brontel application server, for tests and demos.

It answers the server's HTTP interface (login, "trace." and "profiler."
methods, the services document, inter-process requests forwarded over HTTP)
and its inter-process protocol over TCP (the automation service), on
127.0.0.1 only. Faults can be injected on demand and every request is logged
as one JSON line. See README.md beside this file."""

import argparse
import base64
import ctypes
import ctypes.util
import datetime
import http.client
import http.server
import json
import os
import re
import select
import signal
import socket
import ssl
import stat
import struct
import sys
import threading
import time
import traceback
import urllib.parse
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import content  # noqa: E402
import faults as faultlib  # noqa: E402
import httpauth  # noqa: E402
import paramstream  # noqa: E402
import sidcipher  # noqa: E402

HOST = "127.0.0.1"
RPC_MARKER = "/server/rpc.vexa/"
REPLY_FORMATS = ("xmlrpc", "json", "rest", "soap", "rss", "html", "text")
XML_CONTENT_TYPE = "text/xml; charset=utf-8"
JSON_CONTENT_TYPE = "application/json; charset=utf-8"
# Methods whose reply is a value: the "json" format answers them in JSON-RPC 1.1.
JSON_FAMILIES = ("info", "portal")

MAX_BODY_BYTES = 16 * 1024 * 1024
MAX_IPC_PAYLOAD = 16 * 1024 * 1024
IDLE_TIMEOUT_SECONDS = 120
MAX_LOG_ENTRIES = 100_000


# ------------------------------------------------------------------ XML forms
FRAMEWORK_SERVICES = {8: "framework.resume", 14: "framework.refresh", 15: "framework.abort"}
HTTP_ACTION_SERVICE = 26


def action_reply(status, session, body, as_json=True, headers=True):
    """The reply of an HTTP action: the session String, the response's JSON
    text, the body as a Stream."""
    response = {"status": status}
    if headers:
        response["headers"] = {"content-type": "application/json; charset=utf-8" if as_json
                               else "text/xml; charset=utf-8"}
    writer = paramstream.Writer().string(session)
    writer.string(json.dumps(response, ensure_ascii=False, separators=(",", ":")))
    return writer.stream(body).bytes()


def xml_text(root):
    return '<?xml version="1.0" encoding="utf-8"?>' + ET.tostring(root, encoding="unicode")


def xmlrpc_value(value):
    holder = ET.Element("value")
    if isinstance(value, content.Literal):
        ET.SubElement(holder, value.tag).text = value.text
    elif isinstance(value, bool):
        ET.SubElement(holder, "boolean").text = "1" if value else "0"
    elif isinstance(value, int):
        ET.SubElement(holder, "int").text = str(value)
    elif isinstance(value, float):
        text = repr(value)
        ET.SubElement(holder, "double").text = text if "." in text else text + ".0"
    elif isinstance(value, (list, tuple)):
        data = ET.SubElement(ET.SubElement(holder, "array"), "data")
        for item in value:
            data.append(xmlrpc_value(item))
    elif isinstance(value, dict):
        struct = ET.SubElement(holder, "struct")
        for name, item in value.items():
            member = ET.SubElement(struct, "member")
            ET.SubElement(member, "name").text = name
            member.append(xmlrpc_value(item))
    else:
        ET.SubElement(holder, "string").text = "" if value is None else str(value)
    return holder


def xmlrpc_response(value):
    root = ET.Element("methodResponse")
    ET.SubElement(ET.SubElement(root, "params"), "param").append(xmlrpc_value(value))
    return xml_text(root)


def xmlrpc_fault(code, message):
    root = ET.Element("methodResponse")
    ET.SubElement(root, "fault").append(xmlrpc_value({"faultCode": code, "faultString": message}))
    return xml_text(root)


def _json_default(value):
    if isinstance(value, content.Literal):
        return value.text
    raise TypeError("not JSON: %r" % (value,))


def jsonrpc_result(value):
    return json.dumps({"version": "1.1", "result": value}, ensure_ascii=False, default=_json_default)


def jsonrpc_error(code, message):
    return json.dumps({"version": "1.1", "error": {"faultCode": code, "faultString": message}}, ensure_ascii=False)


def json_route(route):
    return route["format"] == "json" and (route["method"] or "").split(".", 1)[0] in JSON_FAMILIES


def rest_error(status, message):
    root = ET.Element("result", {"status": str(status)})
    ET.SubElement(root, "error").text = message
    return xml_text(root)


def refusal(route, code, message):
    """A refusal in the route's reply format, as the server refuses a call."""
    reply_format = route["format"]
    if not reply_format:
        reply_format = "xmlrpc" if (route["method"] or "").split(".", 1)[0] in ("info", "portal") else "rest"
    if json_route(route):
        return jsonrpc_error(code, message)
    if reply_format == "xmlrpc":
        return xmlrpc_fault(code, message)
    return rest_error(code, message)


MALFORMED_BODY = ('<?xml version="1.0" encoding="utf-8"?><result status="0">'
                  '<item name="tronqué & <non> fermé"><sans fin')


def make_non_numeric(body, attribute, value):
    """Puts a text where the client expects a number: into the named attribute
    wherever it stands, else into the first integer attribute (or "int")."""
    root = ET.fromstring(body)
    if attribute:
        wanted = attribute.lower()
        for node in root.iter():
            for name in list(node.attrib):
                if name.lower() == wanted:
                    node.attrib[name] = value
        return xml_text(root)
    for node in root.iter():
        for name, current in node.attrib.items():
            if re.fullmatch(r"-?\d+", current):
                node.attrib[name] = value
                return xml_text(root)
        if node.tag == "int":
            node.text = value
            return xml_text(root)
    return xml_text(root)


# ------------------------------------------------------------ request targets
def parse_query(text):
    """Lenient: "?" and "&" both separate parameters ("info.context?returnSID=1?SID=...")."""
    params = {}
    for item in re.split(r"[?&]", text or ""):
        if not item:
            continue
        name, _, value = item.partition("=")
        params[urllib.parse.unquote_plus(name)] = urllib.parse.unquote_plus(value)
    return params


def parse_target(target):
    """Splits a request target into its route: what follows "/server/rpc.vexa/"
    (reply format, method, query) whatever the prefix, or an address ending in "ipc"."""
    if "://" in target.split("?", 1)[0]:  # absolute form
        target = "/" + target.split("://", 1)[1].partition("/")[2]
    route = {"kind": "unknown", "format": None, "method": None, "query": {}, "service_name": ""}
    question = target.find("?")
    path = target if question < 0 else target[:question]
    if path.lower().endswith("ipc"):
        route.update(kind="ipc", method="ipc", query=parse_query(target[question + 1:] if question >= 0 else ""))
        return route
    at = target.lower().find(RPC_MARKER)
    if at < 0:
        return route
    prefix, tail = target[:at], target[at + len(RPC_MARKER):]
    split = re.search(r"[?&]", tail)
    head = tail[:split.start()] if split else tail
    query = tail[split.start() + 1:] if split else ""
    segments = head.split("/")
    method = segments[-1]
    reply_format = segments[-2].lower() if len(segments) >= 2 else ""
    prefix_question = prefix.find("?")
    if prefix_question >= 0:
        # A typed address holding a query gets the format just before its "?".
        before = prefix[:prefix_question].lower()
        if not reply_format:
            reply_format = next((name for name in REPLY_FORMATS if before.endswith(name)), "")
        query = prefix[prefix_question + 1:] + "&" + query
        prefix = prefix[:prefix_question]
    route.update(kind="rpc", format=reply_format, method=method.lower(), query=parse_query(query),
                 service_name=prefix.rstrip("/").rsplit("/", 1)[-1])
    return route


# ---------------------------------------------------------------- request log
def open_private(path):
    """The file at path, emptied, for writing text that only its user may read
    (the log holds the passwords typed at login): created 0600, and a file
    that was there loses any wider mode."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        if stat.S_ISREG(os.fstat(fd).st_mode):
            os.fchmod(fd, 0o600)
        return os.fdopen(fd, "w", encoding="utf-8")
    except BaseException:
        os.close(fd)
        raise


class RequestLog:
    FIELDS = ("transport", "verb", "path", "headers", "format", "method", "query", "sid", "body",
              "service", "session", "thread", "command", "status", "result", "fault", "action")

    def __init__(self, path):
        self._lock = threading.Lock()
        self._entries = []
        self._seq = 0
        self._file = open_private(path) if path else None

    def write(self, **fields):
        entry = {"seq": 0, "time": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="milliseconds")}
        entry.update({name: fields.get(name) for name in self.FIELDS})
        with self._lock:
            self._seq += 1
            entry["seq"] = self._seq
            self._entries.append(entry)
            del self._entries[:-MAX_LOG_ENTRIES]
            if self._file:
                self._file.write(json.dumps(entry, ensure_ascii=False) + "\n")
                self._file.flush()

    def entries(self):
        with self._lock:
            return list(self._entries)

    def clear(self):
        with self._lock:
            self._entries = []

    def close(self):
        with self._lock:
            if self._file:
                self._file.close()
                self._file = None


# ------------------------------------------------------------ inter-process
def recv_exact(conn, count):
    """Exactly count bytes, or None when the peer closes first."""
    data = bytearray()
    while len(data) < count:
        chunk = conn.recv(min(65536, count - len(data)))
        if not chunk:
            return None
        data += chunk
    return bytes(data)


def first_integer(payload):
    try:
        return paramstream.Reader(payload).integer()
    except paramstream.StreamError:
        return None


class IpcServer:
    """The inter-process listener: framed requests on persistent connections."""

    def __init__(self, app, port, tls=None):
        self._app = app
        self.port = port
        self._tls = tls
        self._lock = threading.Lock()
        self._listener = None
        self._connections = set()

    def open(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            listener.bind((HOST, self.port))
            listener.listen(16)
        except OSError:
            listener.close()
            raise
        self.port = listener.getsockname()[1]
        with self._lock:
            self._listener = listener
        threading.Thread(target=self._accept_loop, args=(listener,), daemon=True, name="ipc-accept").start()

    def close(self):
        with self._lock:
            listener, self._listener = self._listener, None
            connections = list(self._connections)
        if listener is not None:
            _drop(listener)  # a shut-down listener refuses at once, even while being polled
        for conn in connections:
            _drop(conn)

    def refuse(self, refusing):
        if refusing:
            self.close()
            return
        if self._app.stopping.is_set():
            return
        try:
            self.open()
        except OSError as err:
            print("testserver: cannot listen again on port %d: %s" % (self.port, err.strerror or err),
                  file=sys.stderr)

    def _accept_loop(self, listener):
        while not self._app.stopping.is_set():
            try:
                ready, _, _ = select.select([listener], [], [], 0.5)
                if not ready:
                    continue
                conn, _ = listener.accept()
            except (OSError, ValueError):
                return  # the listener was closed
            conn.settimeout(IDLE_TIMEOUT_SECONDS)
            if self._tls is not None:
                conn = self._tls.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
            with self._lock:
                if self._listener is not listener:
                    _drop(conn)
                    return
                self._connections.add(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True, name="ipc-conn").start()

    def _serve(self, conn):
        try:
            if isinstance(conn, ssl.SSLSocket):
                conn.do_handshake()
            while not self._app.stopping.is_set():
                if not self._exchange(conn):
                    break
        except OSError:
            pass
        finally:
            with self._lock:
                self._connections.discard(conn)
            _drop(conn)

    def _exchange(self, conn):
        """One request and its reply; False when the connection is to end."""
        header = recv_exact(conn, paramstream.REQUEST_HEADER.size)
        if header is None:
            return False
        service, session, thread, length = paramstream.REQUEST_HEADER.unpack(header)
        if length > MAX_IPC_PAYLOAD:
            return False
        payload = recv_exact(conn, length) if length else b""
        if payload is None:
            return False
        command = first_integer(payload)
        fault = self._app.faults.take_ipc(service, command, "tcp")
        notes = {}
        reply = self._app.ipc_reply(service, payload, fault, notes)
        self._app.log.write(transport="ipc-tcp", method="ipc", session=session, thread=thread, service=service,
                            command=command, body=paramstream.serialize(payload).replace("\r\n", ""),
                            result=first_integer(reply), fault=fault and fault["kind"], action=notes.get("action"))
        kind = fault["kind"] if fault else None
        if kind == "reset":
            reset_connection(conn)
            return False
        if kind == "ipc-close-notify" and fault["read"]:
            # Read and carried out, then ended in order without a reply.
            end_with_close_notify(conn, fault["wait"], self._app.stopping, pause=fault["pause"])
            return False
        if kind == "ipc-delay":
            self._app.stopping.wait(fault["seconds"])
        if kind == "ipc-short":
            conn.sendall(paramstream.REPLY_HEADER.pack(len(reply)) + reply[:len(reply) // 2])
            return False
        if kind == "ipc-negative-length":
            conn.sendall(paramstream.REPLY_HEADER.pack(-1) + reply)
            return False
        if kind == "ipc-junk":
            conn.sendall(paramstream.frame_reply(reply) + fault["junk"].encode("utf-8"))
            return True
        if kind == "ipc-raw":
            conn.sendall(base64.b64decode(fault["payload"]))
            return False
        if kind == "ipc-endless":
            conn.sendall(paramstream.REPLY_HEADER.pack(-1))
            send_filler(conn.sendall, self._app.stopping)
            return False
        if kind == "ipc-trickle":
            send_trickled(conn.sendall, self._app.stopping, paramstream.frame_reply(reply), fault["interval"])
            return False
        conn.sendall(paramstream.frame_reply(reply))
        if kind == "ipc-close-unread":
            close_unread(conn, self._app.stopping)
            return False
        if kind == "ipc-close-notify":
            # The next request meets the closing alert, never read.
            wait_readable(conn, self._app.stopping)
            end_with_close_notify(conn, fault["wait"], self._app.stopping, unread=True, pause=fault["pause"])
            return False
        if kind == "ipc-close-idle":
            self._app.stopping.wait(fault["after"])
            # Over TLS the closing alert first, as TLS servers end a connection.
            end_with_close_notify(conn, False, self._app.stopping)
            return False
        return True


FILLER = b"x" * (1024 * 1024)


def send_trickled(write, stopping, data, interval):
    """data through write one byte every interval seconds, until all went,
    the peer goes or the stand-in stops: a reply that never lets a read
    time-out run out."""
    for index in range(len(data)):
        if stopping.wait(interval):
            return
        write(data[index:index + 1])


def send_filler(write, stopping, length=None, chunked=False):
    """Filler bytes through write until length bytes went (without a length,
    until the peer goes or the stand-in stops); chunked, each block is a
    chunk of the chunked transfer coding, which never ends."""
    chunk = b"%x\r\n%s\r\n" % (len(FILLER), FILLER)
    sent = 0
    try:
        while not stopping.is_set() and (length is None or sent < length):
            if chunked:
                write(chunk)
                continue
            part = FILLER if length is None else FILLER[:min(len(FILLER), length - sent)]
            write(part)
            sent += len(part)
    except OSError:
        pass  # the peer went, as it should


def close_unread(conn, stopping, alert=False, pause=0.0):
    """Reads nothing more: once the next request arrives (or the peer goes,
    or the stand-in stops), the connection is dropped with it unread, which
    the system answers with a reset; with alert, after the TLS close alert
    (see send_close_alert), pause seconds after it."""
    waited = 0.0
    while not stopping.is_set() and waited < IDLE_TIMEOUT_SECONDS:
        try:
            ready, _, _ = select.select([conn], [], [], 0.5)
        except (OSError, ValueError):
            break
        if ready:
            break
        waited += 0.5
    if alert:
        send_close_alert(conn, alert == "wait", pause).close()
        return
    reset_connection(conn)


_LIBSSL = None


def _libssl():
    global _LIBSSL
    if _LIBSSL is None:
        try:
            lib = ctypes.CDLL(ctypes.util.find_library("ssl") or "libssl.so.3")
            lib.SSL_get_fd.argtypes = [ctypes.c_void_p]
            lib.SSL_set_shutdown.argtypes = [ctypes.c_void_p, ctypes.c_int]
            _LIBSSL = lib
        except OSError:
            _LIBSSL = False
    return _LIBSSL


def _ssl_handle(conn):
    """The OpenSSL SSL* of a TLS socket (the field after the object header
    and the socket's weak reference in CPython's _ssl._SSLSocket), checked
    against the socket's descriptor; None where it cannot be had."""
    lib = _libssl()
    sslobj = getattr(conn, "_sslobj", None)
    if not lib or sslobj is None:
        return None
    handle = ctypes.c_void_p.from_address(id(sslobj) + 2 * ctypes.sizeof(ctypes.c_void_p) +
                                          ctypes.sizeof(ctypes.c_ssize_t)).value
    if not handle or lib.SSL_get_fd(handle) != conn.fileno():
        return None
    return handle


SSL_RECEIVED_SHUTDOWN = 2


def send_close_alert(conn, wait=False, pause=0.0):
    """Over TLS, writes the close alert before the connection closes. Without
    wait, nothing more is read, as a web server ends a connection (its
    alert, then the close): what the peer sent stays unread in the socket
    and the close resets it, as a bare close would; pause seconds go by
    between the alert and the close. With wait, the peer's alert is
    awaited, whatever comes before it read and thrown away, as OpenSSL's
    two-way shutdown does. Answers the socket to close."""
    if not isinstance(conn, ssl.SSLSocket):
        return conn
    try:
        if not wait:
            handle = _ssl_handle(conn)
            if handle is None:
                raise OSError("no SSL handle: the alert cannot be sent without reading")
            _libssl().SSL_set_shutdown(handle, SSL_RECEIVED_SHUTDOWN)
        plain = conn.unwrap()
        if pause:
            time.sleep(pause)
        return plain
    except (OSError, ValueError):
        return conn


def reset_connection(conn):
    """Closes with a TCP reset: SO_LINGER on with a zero time drops the
    connection at close instead of ending it in order."""
    try:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    try:
        if isinstance(conn, ssl.SSLSocket):
            socket.socket.close(conn)  # no TLS close alert before the reset
        else:
            conn.close()
    except OSError:
        pass


def _drop(conn):
    try:
        conn.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    conn.close()


def wait_readable(conn, stopping, limit=IDLE_TIMEOUT_SECONDS):
    """Until bytes or the peer's end arrive, the peer goes or the stand-in stops."""
    waited = 0.0
    while not stopping.is_set() and waited < limit:
        try:
            ready, _, _ = select.select([conn], [], [], 0.5)
        except (OSError, ValueError):
            return
        if ready:
            return
        waited += 0.5


def end_with_close_notify(conn, wait, stopping, unread=False, pause=0.0):
    """Ends a TLS connection with its closing alert, as TLS servers do;
    with wait, only once the client's own alert came, else pause seconds
    after the alert. A request left unread makes the close a reset, as the
    system answers a close with bytes unread in it (the TLS library may have
    taken them in, the program never read them); otherwise the connection
    ends in order."""
    if not isinstance(conn, ssl.SSLSocket):
        reset_connection(conn) if unread else _drop(conn)
        return
    conn.setblocking(False)
    try:
        conn.unwrap()  # the alert goes; the client's is not there yet
    except (ssl.SSLError, OSError):
        pass
    if pause and not wait:
        stopping.wait(pause)
    if wait:
        wait_readable(conn, stopping, 10.0)
        if not unread:
            conn.setblocking(True)
            conn.settimeout(2.0)
            try:
                conn.unwrap()  # reads the client's alert
            except (ssl.SSLError, OSError, ValueError):
                pass  # ValueError: the first unwrap met the client's alert already
    if unread:
        reset_connection(conn)
    else:
        _drop(conn)


# ----------------------------------------------------------------------- HTTP
class HttpServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, app, port, tls=None):
        self.app = app
        self._connections = set()
        self._connections_lock = threading.Lock()
        super().__init__((HOST, port), Handler)
        if tls is not None:
            # The handshake runs in the connection's own thread (finish_request),
            # so a client that never completes it holds up no other.
            self.socket = tls.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def finish_request(self, request, client_address):
        if isinstance(request, ssl.SSLSocket):
            request.settimeout(IDLE_TIMEOUT_SECONDS)
            try:
                request.do_handshake()
            except (ssl.SSLError, OSError):
                return  # a plain-text client or one refusing our certificate
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], (ssl.SSLError, ConnectionError)):
            return
        super().handle_error(request, client_address)

    def process_request(self, request, client_address):
        with self._connections_lock:
            self._connections.add(request)
        super().process_request(request, client_address)

    def shutdown_request(self, request):
        with self._connections_lock:
            self._connections.discard(request)
        super().shutdown_request(request)

    def drop_connections(self):
        with self._connections_lock:
            connections = list(self._connections)
        for conn in connections:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "BrontelStandIn/1.0"
    timeout = IDLE_TIMEOUT_SECONDS

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        if self.server.app.verbose:
            line = re.sub(r"(SID=)[^&?\s\"]*", r"\1...", format % args)  # session ids stay off the console
            sys.stderr.write("testserver: %s %s\n" % (self.address_string(), line))

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_PUT(self):
        self._dispatch()

    def do_DELETE(self):
        self._dispatch()

    # -------------------------------------------------------------- plumbing
    @property
    def app(self):
        return self.server.app

    def _read_body(self):
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            body = bytearray()
            while True:
                size_line = self.rfile.readline(1024)
                try:
                    size = int(size_line.split(b";")[0].strip() or b"0", 16)
                except ValueError:
                    return None
                if size == 0:
                    while self.rfile.readline(1024) not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(body)
                if len(body) + size > MAX_BODY_BYTES:
                    return None
                body += self.rfile.read(size)
                self.rfile.readline(1024)
        try:
            length = int(self.headers.get("Content-Length", "0") or "0")
        except ValueError:
            return None
        if length < 0 or length > MAX_BODY_BYTES:
            return None
        return self.rfile.read(length) if length else b""

    def _send(self, status, body, content_type=XML_CONTENT_TYPE, headers=(), cut_at=None, reset=False):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        if cut_at is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data if cut_at is None else data[:cut_at])
        self.wfile.flush()
        if cut_at is not None and reset:
            self._reset()
        elif cut_at is not None:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _send_trickled(self, status, body, content_type, headers, interval):
        """The whole reply, status line and headers included, one byte at a
        time; the connection closes after it."""
        data = body.encode("utf-8") if isinstance(body, str) else body
        lines = ["HTTP/1.1 %d %s" % (status, self.responses.get(status, ("",))[0]),
                 "Content-Type: " + content_type, "Content-Length: %d" % len(data), "Connection: close"]
        lines += ["%s: %s" % (name, value) for name, value in headers]
        self.close_connection = True
        send_trickled(self._write_flushed, self.app.stopping,
                      ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + data, interval)
        self._hang_up()

    def _write_flushed(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def _send_json(self, status, document):
        self._send(status, json.dumps(document, ensure_ascii=False), "application/json; charset=utf-8")

    def _dispatch(self):
        try:
            self._route()
        except (OSError, http.client.HTTPException):
            self.close_connection = True
        except Exception:  # a fault of the stand-in itself: say so, keep serving
            traceback.print_exc()
            self.close_connection = True
            try:
                self._send(500, "Erreur interne du serveur de test\n", "text/plain; charset=utf-8")
            except OSError:
                pass

    def _route(self):
        body = self._read_body()
        if body is None:
            self.close_connection = True
            self._send(400, "Corps de requête illisible\n", "text/plain; charset=utf-8")
            return
        path = self.path
        if path.startswith("/_control/"):
            self._control(path.split("?", 1)[0], body)
            return
        route = parse_target(path)
        if route["kind"] == "ipc":
            self._forwarded_ipc(route, body)
        elif route["kind"] == "rpc" and route["method"] == "info.services":
            self._services(route, body)
        elif route["kind"] == "rpc":
            self._rpc(route, body)
        else:
            self.app.log.write(transport="http", verb=self.command, path=path, headers=self._headers(),
                               body=_text(body), status=404)
            self._send(404, "Adresse inconnue : %s\n" % path, "text/plain; charset=utf-8")

    # ----------------------------------------------------------- the routes
    def _services(self, route, body):
        host = (self.headers.get("Host") or "%s:%d" % (HOST, self.server.server_address[1])).lower()
        root = ET.Element("services")
        service = ET.SubElement(root, "service", {"name": route["service_name"], "host": host, "IPCMode": "ipcTCP"})
        for name, value in (("tcpAddress", HOST), ("tcpPort", str(self.app.ipc.port))):
            ET.SubElement(service, "configuration", {"name": name, "value": value})
        self._finish_rpc(route, body, fault=self.app.faults.take_http("info.services"),
                         produce=lambda: (200, xml_text(root)))

    def _rpc(self, route, body):
        fault = self.app.faults.take_http(route["method"])

        def produce():
            return 200, self._call(route, body)

        self._finish_rpc(route, body, fault, produce)

    def _call(self, route, body):
        method = route["method"]
        try:
            params = _json_object(body)
            result = self.app.state.call(method, params, route["query"].get("SID"), route["query"],
                                         self.client_address[0])
        except content.ServerError as err:
            return refusal(route, err.code, err.message)
        if isinstance(result, ET.Element):
            return xml_text(result)
        if json_route(route):
            return jsonrpc_result(result)
        return xmlrpc_response(result)

    def _finish_rpc(self, route, body, fault, produce):
        """Applies an injected fault around the normal reply, logs, and answers."""
        kind = fault["kind"] if fault else None
        status, reply, headers, content_type, cut_at = None, None, (), XML_CONTENT_TYPE, None
        if kind == "fault" and json_route(route):
            status, reply, content_type = 200, jsonrpc_error(fault["code"], fault["message"]), JSON_CONTENT_TYPE
        elif kind == "fault":
            status, reply = 200, xmlrpc_fault(fault["code"], fault["message"])
        elif kind == "error-status":
            status, reply = 200, rest_error(fault["status"], fault["message"])
        elif kind == "session-end":
            err = self.app.state.end_session(route["query"].get("SID"))
            status, reply = 200, refusal(route, err.code, err.message)
            if json_route(route):
                content_type = JSON_CONTENT_TYPE
        elif kind == "http-status":
            status, reply = fault["status"], fault["body"]
            content_type = "text/plain; charset=utf-8"
            if 300 <= status < 400:
                headers = (("Location", fault["location"]),)
            headers += tuple(fault["headers"].items())
        elif kind == "malformed":
            status, reply = 200, MALFORMED_BODY
        elif kind in STREAM_KINDS:
            status = None if kind == "raw" else 200
        elif kind == "auth" and not httpauth.authorized(fault, self.command, self.path,
                                                         self.headers.get("Authorization"), self.app.nonces):
            status, reply, content_type = 401, "Authentification requise\n", "text/plain; charset=utf-8"
            headers = tuple(("WWW-Authenticate", value)
                            for value in httpauth.challenges(fault, self.app.nonces.issue()))
        elif kind not in ("close", "reset"):
            status, reply = produce()
            if json_route(route) and reply.startswith("{"):
                content_type = JSON_CONTENT_TYPE
            if kind == "non-numeric" and content_type == XML_CONTENT_TYPE:
                reply = make_non_numeric(reply, fault["attribute"], fault["value"])
            elif kind == "truncated":
                cut_at = max(1, len(reply.encode("utf-8")) // 2)
            elif kind == "add-headers":
                headers = tuple(fault["headers"].items())
            elif kind == "many-headers":
                headers = many_headers(fault)
        self.app.log.write(transport="http", verb=self.command, path=self.path, headers=self._headers(),
                           format=route["format"],
                           method=route["method"], query=route["query"], sid=route["query"].get("SID"),
                           body=_text(body), status=status, fault=kind)
        if kind == "delay":
            self.app.stopping.wait(fault["seconds"])
        if kind == "close":
            self._hang_up(fault["alert"])
            return
        if kind == "reset":
            self._reset()
            return
        if kind in STREAM_KINDS:
            self._send_stream(fault)
            return
        if kind == "trickle":
            self._send_trickled(status, reply, content_type, headers, fault["interval"])
            return
        self._send(status, reply, content_type, headers, cut_at, kind == "truncated" and fault["reset"])
        if kind == "close-unread":
            self._close_unread(fault["alert"], fault["pause"])
            return
        if kind == "auth" and status == 401 and fault["close-unread"]:
            self._close_unread()
            return
        if kind == "close-idle":
            # Unannounced, and nothing more is read: a request sent meanwhile
            # is never seen.
            self.app.stopping.wait(fault["after"])
            self._hang_up(fault["alert"])

    def _headers(self):
        """The request's headers as received, in order, repeated names kept."""
        return [[name, value] for name, value in self.headers.items()]

    def _reset(self):
        self.close_connection = True
        reset_connection(self.connection)

    def _close_unread(self, alert=False, pause=0.0):
        """Unannounced: the next request on the connection is never read."""
        self.close_connection = True
        close_unread(self.connection, self.app.stopping, alert, pause)

    def _send_stream(self, fault):
        """A reply that is not one: bytes of no protocol, a body announced
        larger than any client keeps, or a chunked body without end; the
        connection closes after it."""
        self.close_connection = True
        kind = fault["kind"]
        if kind == "raw":
            self.wfile.write(base64.b64decode(fault["payload"]))
            self.wfile.flush()
            self._hang_up()
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if kind == "huge-body":
            self.send_header("Content-Length", str(fault["length"]))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        send_filler(self.wfile.write, self.app.stopping, fault.get("length"), chunked=kind == "endless-body")
        self._hang_up()

    def _hang_up(self, alert=False):
        self.close_connection = True
        if alert:
            self.connection = send_close_alert(self.connection, alert == "wait")
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _forwarded_ipc(self, route, body):
        query = route["query"]
        try:
            service = int(query.get("request", content.AUTOMATION_SERVICE))
            payload = paramstream.unserialize(body)
        except (ValueError, paramstream.StreamError) as err:
            self.app.log.write(transport="ipc-http", verb=self.command, path=self.path, headers=self._headers(),
                               method="ipc", query=query, sid=query.get("SID"), body=_text(body), status=400)
            self._send(400, "Requête inter-processus illisible : %s\n" % err, "text/plain; charset=utf-8")
            return
        command = first_integer(payload)
        fault = self.app.faults.take_forwarded(service, command)
        kind = fault["kind"] if fault else None
        status, headers, content_type, cut_at = 200, (), "application/octet-stream", None
        reply = None
        if kind == "http-status":
            status, data, content_type = fault["status"], fault["body"], "text/plain; charset=utf-8"
            if 300 <= status < 400:
                headers = (("Location", fault["location"]),)
            headers += tuple(fault["headers"].items())
        elif kind == "malformed":
            data = b"\x01\x02"
        elif kind in STREAM_KINDS:
            status, data = None if kind == "raw" else 200, None
        elif kind in ("fault", "error-status"):
            code = fault["code"] if kind == "fault" else fault["status"]
            data = paramstream.Writer().integer(-abs(code) or -1).string(fault["message"]).bytes()
        elif kind == "session-end":
            err = self.app.state.end_session(query.get("SID"))
            data = paramstream.Writer().integer(err.code).string(err.message).bytes()
        elif kind not in ("close", "reset"):
            reply = data = self.app.ipc_reply(service, payload, fault)
            if kind == "truncated":
                cut_at = max(1, len(reply) // 2)
            elif kind == "add-headers":
                headers = tuple(fault["headers"].items())
            elif kind == "many-headers":
                headers = many_headers(fault)
        self.app.log.write(transport="ipc-http", verb=self.command, path=self.path, headers=self._headers(),
                           method="ipc", query=query,
                           sid=query.get("SID"), body=_text(body), service=service, command=command,
                           status=None if kind in ("close", "reset") else status,
                           result=first_integer(reply) if reply else None, fault=kind)
        if kind in ("delay", "ipc-delay"):
            self.app.stopping.wait(fault["seconds"])
        if kind == "close":
            self._hang_up(fault["alert"])
            return
        if kind == "reset":
            self._reset()
            return
        if kind in STREAM_KINDS:
            self._send_stream(fault)
            return
        if kind == "trickle":
            self._send_trickled(status, data, content_type, headers, fault["interval"])
            return
        self._send(status, data, content_type, headers, cut_at)
        if kind == "close-unread":
            self._close_unread(fault["alert"], fault["pause"])

    def _control(self, path, body):
        app = self.app
        verb = self.command
        try:
            if path == "/_control/faults" and verb == "GET":
                self._send_json(200, {"faults": app.faults.snapshot()})
            elif path == "/_control/faults" and verb == "POST":
                added = faultlib.parse_document(body or b"[]")
                app.faults.add(added)
                self._send_json(200, {"added": len(added), "faults": app.faults.snapshot()})
            elif path == "/_control/faults" and verb == "DELETE":
                app.faults.clear()
                self._send_json(200, {"faults": []})
            elif path == "/_control/log" and verb == "GET":
                self._send_json(200, {"entries": app.log.entries()})
            elif path == "/_control/log" and verb == "DELETE":
                app.log.clear()
                self._send_json(200, {"entries": []})
            elif path == "/_control/reset" and verb == "POST":
                app.faults.clear()
                app.state.reset()
                self._send_json(200, {"reset": True})
            elif path == "/_control/trace" and verb == "POST":
                count = _trace_count(body)
                if count is None:
                    self._send_json(400, {"error": "messages: an integer from 0 to %d" % MAX_FILL_MESSAGES})
                else:
                    app.state.fill_trace(count)
                    self._send_json(200, {"messages": count})
            elif path == "/_control/shutdown" and verb == "POST":
                self.close_connection = True
                self._send_json(200, {"stopping": True})
                app.stopping.set()
            else:
                self._send_json(404, {"error": "unknown control request %s %s" % (verb, path)})
        except faultlib.FaultError as err:
            self._send_json(400, {"error": str(err)})


MAX_FILL_MESSAGES = 100_000


def _trace_count(body):
    """The "messages" of a fill request, or None when it is not a count in range."""
    try:
        document = json.loads(body or b"{}")
    except ValueError:
        return None
    count = document.get("messages") if isinstance(document, dict) else None
    if not isinstance(count, int) or isinstance(count, bool) or not 0 <= count <= MAX_FILL_MESSAGES:
        return None
    return count


# HTTP faults that send their own bytes instead of a reply.
STREAM_KINDS = ("raw", "huge-body", "endless-body")


def many_headers(fault):
    """The header lines of a "many-headers" fault, "%d" in the value being
    each line's number."""
    return tuple((fault["name"], fault["value"].replace("%d", str(number)))
                 for number in range(1, fault["lines"] + 1))


def _text(body):
    return body.decode("utf-8", errors="replace") if body else ""


def _json_object(body):
    """The call's first parameter; the client's JSON writer leaves control
    characters unescaped, so the parse is not strict about them."""
    text = _text(body).strip()
    if not text:
        return {}
    try:
        value = json.loads(text, strict=False)
    except ValueError:
        raise content.ServerError(4, content.MSG_INVALID_CALL) from None
    return value if isinstance(value, dict) else {}


# ------------------------------------------------------------------ the whole
class App:
    def __init__(self, key, request_log, verbose, tls=None):
        self.key = key
        self.tls = tls
        self.verbose = verbose
        self.stopping = threading.Event()
        self.state = content.ServerState(lambda sid: sidcipher.encrypt_sid(sid, self.key))
        self.log = RequestLog(request_log)
        self.ipc = None
        self.http = None
        self.faults = faultlib.FaultList(lambda refusing: self.ipc.refuse(refusing))
        self.nonces = httpauth.Nonces()

    def ipc_reply(self, service, payload, fault, notes=None):
        if fault and fault["kind"] == "ipc-negative-result":
            return paramstream.Writer().integer(fault["result"]).string(fault["message"]).bytes()
        if fault and fault["kind"] == "ipc-reply":
            return base64.b64decode(fault["payload"])
        notes = {} if notes is None else notes
        if service in FRAMEWORK_SERVICES:
            return self._framework_action(service, payload, notes)
        if service == HTTP_ACTION_SERVICE:
            return self._http_action(payload, notes)
        return self.state.ipc_call(service, payload)

    # HTTP actions over the inter-process channel: no result code in front.
    def _framework_action(self, service, payload, notes):
        try:
            reader = paramstream.Reader(payload)
            c, r, sresult = reader.integer(), reader.integer(), reader.string()
        except paramstream.StreamError as err:
            return action_reply(500, "", str(err).encode("utf-8"))
        notes["action"] = {"name": FRAMEWORK_SERVICES[service], "c": c, "r": r, "sresult": sresult}
        return action_reply(200, "", b"", headers=None)

    def _http_action(self, payload, notes):
        try:
            reader = paramstream.Reader(payload)
            request = json.loads(reader.stream().decode("utf-8") or "{}")
            extra = reader.ansi_string()
        except (paramstream.StreamError, ValueError) as err:
            return action_reply(500, "", str(err).encode("utf-8"))
        headers = {name.lower(): value for name, value in (request.get("headers") or {}).items()}
        method = headers.get("x-rpc-method", "")
        notes["action"] = {"name": "http", "method": method, "request": request, "extra": extra}
        as_json = headers.get("accept", "").lower() == "application/json"
        body = request.get("body") if isinstance(request.get("body"), dict) else {}
        try:
            result = self.state.call(method, body, None, {}, HOST)
        except content.ServerError as err:
            if err.message == content.MSG_SERVICE_NOT_FOUND:
                return action_reply(404, "", b"")
            text = jsonrpc_error(err.code, err.message) if as_json else xmlrpc_fault(err.code, err.message)
            return action_reply(200, "", text.encode("utf-8"), as_json)
        if isinstance(result, ET.Element):
            text = xml_text(result)
        else:
            text = jsonrpc_result(result) if as_json else xmlrpc_response(result)
        return action_reply(200, "", text.encode("utf-8"), as_json)

    def start(self, http_port, ipc_port):
        self.ipc = IpcServer(self, ipc_port, self.tls)
        self.ipc.open()
        self.http = HttpServer(self, http_port, self.tls)
        threading.Thread(target=self.http.serve_forever, kwargs={"poll_interval": 0.25}, daemon=True,
                         name="http").start()

    def stop(self):
        self.stopping.set()
        if self.http is not None:
            self.http.shutdown()
            self.http.drop_connections()
            self.http.server_close()
        if self.ipc is not None:
            self.ipc.close()
        self.log.close()


def main(argv=None):
    parser = argparse.ArgumentParser(description="Stand-in for the Brontel application server (loopback only).")
    parser.add_argument("--http-port", type=int, default=8080, help="HTTP port (0 picks a free one)")
    parser.add_argument("--ipc-port", type=int, default=8090, help="inter-process TCP port (0 picks a free one)")
    parser.add_argument("--sid-key-file", help="file holding the 48 hexadecimal characters of the session-id key "
                        "(default: $%s, else $XDG_CONFIG_HOME/moniteur/sid.key)" % sidcipher.KEY_ENV)
    parser.add_argument("--scenario", help="JSON file of faults to inject from the start")
    parser.add_argument("--request-log", help="file receiving one JSON line per request")
    parser.add_argument("--verbose", action="store_true", help="print one line per HTTP request on stderr")
    parser.add_argument("--tls-cert", help="PEM certificate (chain): both listeners speak TLS 1.2 or later")
    parser.add_argument("--tls-key", help="PEM private key of --tls-cert, without pass phrase")
    parser.add_argument("--node-load", type=int, help="cluster node: the \"load\" of info.configuration")
    parser.add_argument("--node-language", help="cluster node: its \"language\"")
    parser.add_argument("--node-warning", help="cluster node: a \"warning\" (the node is then not usable)")
    parser.add_argument("--node-masterbase", help="cluster node: its \"masterbase\"")
    parser.add_argument("--node-application", help="cluster node: its \"application\"")
    args = parser.parse_args(argv)
    if bool(args.tls_cert) != bool(args.tls_key):
        parser.error("--tls-cert and --tls-key go together")

    for name in ("http_port", "ipc_port"):
        if not 0 <= getattr(args, name) <= 65535:
            parser.error("--%s must lie between 0 and 65535" % name.replace("_", "-"))
    key_path = args.sid_key_file or sidcipher.default_key_path()
    try:
        key = sidcipher.load_key(key_path)
        scenario = []
        if args.scenario:
            with open(args.scenario, "rb") as handle:
                scenario = faultlib.parse_document(handle.read())
    except sidcipher.KeyFileError as err:
        print("testserver: %s" % err, file=sys.stderr)
        return 2
    except (OSError, faultlib.FaultError) as err:
        print("testserver: scenario %s: %s" % (args.scenario, err), file=sys.stderr)
        return 2

    tls = None
    if args.tls_cert:
        try:
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.minimum_version = ssl.TLSVersion.TLSv1_2
            tls.load_cert_chain(args.tls_cert, args.tls_key)
        except (OSError, ssl.SSLError) as err:
            print("testserver: certificate %s: %s" % (args.tls_cert, err), file=sys.stderr)
            return 2

    app = App(key, args.request_log, args.verbose, tls)
    for option, field in (("node_load", "load"), ("node_language", "language"), ("node_warning", "warning"),
                          ("node_masterbase", "masterbase"), ("node_application", "application")):
        if getattr(args, option) is not None:
            app.state.node_fields[field] = getattr(args, option)
    try:
        app.start(args.http_port, args.ipc_port)
    except OSError as err:
        print("testserver: cannot listen on %s: %s" % (HOST, err.strerror or err), file=sys.stderr)
        app.stop()
        return 2
    app.faults.add(scenario)

    for signum in (signal.SIGINT, signal.SIGTERM):
        signal.signal(signum, lambda *_: app.stopping.set())
    print("testserver ready http=%d ipc=%d" % (app.http.server_address[1], app.ipc.port), flush=True)
    while not app.stopping.wait(0.5):
        pass
    app.stop()
    print("testserver stopped", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
