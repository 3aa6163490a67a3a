"""Faults injected on demand, from a control request or a scenario file.

A fault is a JSON object with a "kind" and the kind's own settings; it fires
on the next "count" matching requests (default 1, -1 for every one) and is
then dropped. "ipc-refuse" is a state rather than a one-off: the inter-process
listener stays closed until the faults are cleared."""

import base64
import binascii
import json
import re
import threading

import httpauth

HTTP_KINDS = ("fault", "error-status", "http-status", "delay", "close", "malformed", "truncated", "non-numeric",
              "add-headers", "reset", "raw", "huge-body", "endless-body", "many-headers", "auth", "close-idle",
              "trickle", "close-unread", "session-end")
IPC_KINDS = ("ipc-refuse", "ipc-short", "ipc-negative-length", "ipc-negative-result", "ipc-junk",
             "ipc-close-idle", "ipc-delay", "ipc-reply", "ipc-raw", "ipc-endless", "ipc-trickle", "reset",
             "ipc-close-unread")
# Kinds that end a connection and may, over TLS, end it with the close alert.
TLS_ALERT_KINDS = ("close", "close-idle", "close-unread")
# Kinds that bend the TCP framing, which a forwarded request does not have.
TCP_ONLY_KINDS = ("ipc-short", "ipc-negative-length", "ipc-junk", "ipc-close-idle", "ipc-raw", "ipc-endless",
                  "ipc-trickle", "ipc-close-unread")
# An inter-process connection ended, over TLS, with the close alert.
IPC_KINDS += ("ipc-close-notify",)
TCP_ONLY_KINDS += ("ipc-close-notify",)

MAX_DELAY_SECONDS = 60.0
# How many times a refusal's message may be said over ("repeat"): 10 MB of a
# short message, as a server's dump in a refusal may run to.
MAX_REPEAT = 16 * 1024 * 1024
# A body announced by "huge-body": 2 GiB unless told, at most 2**62 bytes.
DEFAULT_HUGE_LENGTH = 2 ** 31
MAX_HUGE_LENGTH = 2 ** 62
MAX_HEADER_LINES = 1_000_000
# What "raw" and "ipc-raw" send unless told: bytes that no protocol frames.
DEFAULT_RAW = base64.b64encode(bytes((i * 151 + 89) % 251 for i in range(64))).decode()


class FaultError(ValueError):
    pass


def _number(asked, name, default, low, high, kind=float):
    value = asked.get(name, default)
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise FaultError("%s: \"%s\" must be a number" % (asked.get("kind"), name))
    if not low <= value <= high:
        raise FaultError("%s: \"%s\" must lie between %s and %s" % (asked.get("kind"), name, low, high))
    return kind(value)


def _text(asked, name, default):
    value = asked.get(name, default)
    if not isinstance(value, str):
        raise FaultError("%s: \"%s\" must be a text" % (asked.get("kind"), name))
    return value


def _headers(asked):
    """Extra reply headers, name to value; a line break would split the reply."""
    value = asked.get("headers", {})
    if not isinstance(value, dict):
        raise FaultError("%s: \"headers\" must be an object of names to texts" % asked.get("kind"))
    for name, text in value.items():
        if not isinstance(text, str) or not re.fullmatch(r"[!#$%&'*+.^_`|~0-9A-Za-z-]+", name) \
                or re.search(r"[\r\n]", text):
            raise FaultError("%s: header %r must be a token name with a one-line text" % (asked.get("kind"), name))
    return dict(value)


def _message(asked, default):
    """A refusal's "message", said "repeat" times over (1 unless told)."""
    repeat = _number(asked, "repeat", 1, 1, MAX_REPEAT, int)
    return _text(asked, "message", default) * repeat


def _base64(asked, name, default):
    text = _text(asked, name, default)
    try:
        base64.b64decode(text, validate=True)
    except (ValueError, binascii.Error):
        raise FaultError("%s: \"%s\" must be base64" % (asked.get("kind"), name)) from None
    return text


def _selector(asked, name):
    value = asked.get(name, "*")
    if value == "*" or (isinstance(value, int) and not isinstance(value, bool)):
        return value
    raise FaultError("%s: \"%s\" must be an integer or \"*\"" % (asked.get("kind"), name))


def normalize(asked):
    """Checks one fault and fills in its defaults."""
    if not isinstance(asked, dict):
        raise FaultError("a fault must be a JSON object")
    kind = asked.get("kind")
    if kind not in HTTP_KINDS + IPC_KINDS:
        raise FaultError("unknown fault kind %r; known: %s" % (kind, ", ".join(HTTP_KINDS + IPC_KINDS)))
    # A guard holds for every request unless told otherwise.
    count = asked.get("count", -1 if kind == "auth" else 1)
    if isinstance(count, bool) or not isinstance(count, int) or (count < 1 and count != -1):
        raise FaultError("%s: \"count\" must be a positive integer or -1" % kind)
    fault = {"kind": kind, "count": count}
    if kind in HTTP_KINDS:
        method = _text(asked, "method", "*")
        fault["method"] = method.lower()
    if kind in IPC_KINDS:
        fault["service"] = _selector(asked, "service")
        fault["command"] = _selector(asked, "command")
        transport = _text(asked, "transport", "*")
        if transport not in ("*", "tcp", "http"):
            raise FaultError("%s: \"transport\" must be \"tcp\", \"http\" or \"*\"" % kind)
        fault["transport"] = "tcp" if kind in TCP_ONLY_KINDS else transport
    if kind == "fault":
        fault["code"] = _number(asked, "code", 1, -2**31, 2**31 - 1, int)
        fault["message"] = _message(asked, "Erreur simulée par le serveur de test")
    elif kind == "error-status":
        fault["status"] = _number(asked, "status", 1, -2**31, 2**31 - 1, int)
        if fault["status"] == 0:
            raise FaultError("error-status: \"status\" must not be 0")
        fault["message"] = _message(asked, "Erreur simulée par le serveur de test")
    elif kind == "http-status":
        fault["status"] = _number(asked, "status", 500, 200, 599, int)
        fault["body"] = _text(asked, "body", "")
        fault["location"] = _text(asked, "location", "/")
        fault["headers"] = _headers(asked)
    elif kind == "add-headers":
        fault["headers"] = _headers(asked)
    elif kind == "auth":
        offer = asked.get("offer", ["digest"])
        if not isinstance(offer, list) or not offer or any(o not in httpauth.SCHEMES for o in offer):
            raise FaultError("auth: \"offer\" must be a list of %s" % ", ".join(httpauth.SCHEMES))
        fault["offer"] = offer
        fault["user"] = _text(asked, "user", "admin")
        fault["password"] = _text(asked, "password", "admin")
        fault["realm"] = _text(asked, "realm", "moniteur")
        fault["algorithm"] = _text(asked, "algorithm", "MD5")
        if fault["algorithm"] not in httpauth.ALGORITHMS:
            raise FaultError("auth: \"algorithm\" must be one of %s" % ", ".join(httpauth.ALGORITHMS))
        fault["qop"] = _text(asked, "qop", "auth")
        if fault["qop"] not in ("auth", ""):
            raise FaultError("auth: \"qop\" must be \"auth\" or \"\"")
        fault["one-header"] = asked.get("one-header", False) is True
        fault["close-unread"] = asked.get("close-unread", False) is True
        if re.search(r'["\\\r\n]', fault["realm"] + fault["user"]):
            raise FaultError("auth: \"realm\" and \"user\" hold no quote, backslash or line break")
    elif kind in ("delay", "ipc-delay"):
        fault["seconds"] = _number(asked, "seconds", 1.0, 0.0, MAX_DELAY_SECONDS)
    elif kind in ("trickle", "ipc-trickle"):
        fault["interval"] = _number(asked, "interval", 1.0, 0.001, MAX_DELAY_SECONDS)
    elif kind == "non-numeric":
        fault["attribute"] = _text(asked, "attribute", "")
        fault["value"] = _text(asked, "value", "abc")
    elif kind == "truncated":
        # The cut reply ends with a TCP reset rather than in order.
        fault["reset"] = asked.get("reset", False) is True
    elif kind == "ipc-negative-result":
        fault["result"] = _number(asked, "result", -7, -2**31, -1, int)
        fault["message"] = _message(asked, "Commande refusée par le serveur de test")
    elif kind == "ipc-junk":
        fault["junk"] = _text(asked, "junk", "JUNK")
    elif kind in ("ipc-close-idle", "close-idle"):
        fault["after"] = _number(asked, "after", 0.0, 0.0, MAX_DELAY_SECONDS)
    if kind in TLS_ALERT_KINDS:
        # Over TLS: how the connection ends, false a bare TCP close, true
        # the close alert first (not waiting for the peer's, as web servers
        # do), "wait" the alert and then the peer's before the close.
        alert = asked.get("alert", False)
        if alert not in (False, True, "wait"):
            raise FaultError("%s: \"alert\" must be true, false or \"wait\"" % kind)
        fault["alert"] = alert
    elif kind == "ipc-reply":
        fault["payload"] = _base64(asked, "payload", "")
    elif kind in ("raw", "ipc-raw"):
        fault["payload"] = _base64(asked, "payload", DEFAULT_RAW)
    elif kind == "huge-body":
        fault["length"] = _number(asked, "length", DEFAULT_HUGE_LENGTH, 0, MAX_HUGE_LENGTH, int)
    elif kind == "many-headers":
        fault["name"] = _text(asked, "name", "Set-Cookie")
        fault["value"] = _text(asked, "value", "c%d=v; Path=/")
        fault["lines"] = _number(asked, "lines", 20000, 1, MAX_HEADER_LINES, int)
        _headers({"kind": kind, "headers": {fault["name"]: fault["value"]}})
    if kind == "ipc-close-notify":
        for name in ("read", "wait"):
            value = asked.get(name, False)
            if not isinstance(value, bool):
                raise FaultError("ipc-close-notify: \"%s\" must be true or false" % name)
            fault[name] = value
    if kind in ("close-unread", "ipc-close-notify"):
        # Over TLS, the time between the close alert and the TCP end.
        fault["pause"] = _number(asked, "pause", 0.0, 0.0, MAX_DELAY_SECONDS)
    return fault


def parse_document(data):
    """A fault, a list of faults, or {"faults": [...]}, as JSON text or bytes."""
    try:
        document = json.loads(data)
    except (ValueError, UnicodeDecodeError) as err:
        raise FaultError("not JSON: %s" % err) from None
    if isinstance(document, dict) and "faults" in document:
        document = document["faults"]
    if isinstance(document, dict):
        document = [document]
    if not isinstance(document, list):
        raise FaultError("expected a fault, a list of faults or {\"faults\": [...]}")
    return [normalize(asked) for asked in document]


class FaultList:
    def __init__(self, on_refuse_change):
        """on_refuse_change(True/False) closes or reopens the inter-process listener."""
        self._lock = threading.Lock()
        self._faults = []
        self._on_refuse_change = on_refuse_change

    def add(self, faults):
        with self._lock:
            refusing_before = self._refusing()
            self._faults.extend(faults)
            refusing = self._refusing()
        if refusing and not refusing_before:
            self._on_refuse_change(True)

    def clear(self):
        with self._lock:
            refusing = self._refusing()
            self._faults = []
        if refusing:
            self._on_refuse_change(False)

    def snapshot(self):
        with self._lock:
            return [dict(fault) for fault in self._faults]

    def _refusing(self):
        return any(fault["kind"] == "ipc-refuse" for fault in self._faults)

    def _take(self, matches):
        with self._lock:
            for fault in self._faults:
                if fault["kind"] == "ipc-refuse" or not matches(fault):
                    continue
                if fault["count"] > 0:
                    fault["count"] -= 1
                    if fault["count"] == 0:
                        self._faults.remove(fault)
                return dict(fault)
        return None

    def take_http(self, method):
        method = (method or "").lower()
        return self._take(lambda f: f["kind"] in HTTP_KINDS and f["method"] in ("*", method))

    @staticmethod
    def _ipc_match(fault, service, command, transport):
        return (fault["kind"] in IPC_KINDS and fault["service"] in ("*", service)
                and fault["command"] in ("*", command) and fault["transport"] in ("*", transport))

    def take_ipc(self, service, command, transport):
        return self._take(lambda f: self._ipc_match(f, service, command, transport))

    def take_forwarded(self, service, command):
        """A forwarded request meets both the HTTP faults of the method "ipc"
        and the inter-process faults of its command, in one order."""
        return self._take(lambda f: (f["kind"] in HTTP_KINDS and f["method"] in ("*", "ipc"))
                          or (f["kind"] != "reset" and self._ipc_match(f, service, command, "http")))
