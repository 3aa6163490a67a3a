"""The typed little-endian value stream of the inter-process protocol, its
TCP framing and its base64 form for forwarding over HTTP."""

import base64
import datetime
import struct
import zlib

# Longest string a reader accepts; a larger count is a damaged stream.
MAX_STRING_BYTES = 200 * 1024 * 1024

# Day 0 of the date-time doubles on the wire.
_EPOCH = datetime.datetime(1899, 12, 30)

# Marker that announces a zlib-compressed base64 payload.
_ZLIB_MARKER = b"\xd0\xdf\xfd\x0d"

VT_EMPTY, VT_NULL, VT_I4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_BOOL = 0, 1, 3, 5, 6, 7, 8, 11
VT_USTRING = 258
_INT_VARIANTS = (2, 3, 16, 17, 19)
_FLOAT_VARIANTS = (4, 5)
_STRING_VARIANTS = (8, 256, 258)


class StreamError(Exception):
    """A stream that ends early or holds a value the reader refuses."""


def datetime_to_double(value):
    delta = value - _EPOCH
    return delta.days + (delta.seconds + delta.microseconds / 1e6) / 86400.0


def double_to_datetime(value):
    return _EPOCH + datetime.timedelta(days=value)


class Writer:
    def __init__(self):
        self._buf = bytearray()

    def bytes(self):
        return bytes(self._buf)

    def integer(self, value):
        self._buf += struct.pack("<i", value)
        return self

    def cardinal(self, value):
        self._buf += struct.pack("<I", value)
        return self

    def int64(self, value):
        self._buf += struct.pack("<Q", value)
        return self

    def double(self, value):
        self._buf += struct.pack("<d", value)
        return self

    def currency(self, value):
        self._buf += struct.pack("<q", round(value * 10000))
        return self

    def date_time(self, value):
        if isinstance(value, datetime.datetime):
            value = datetime_to_double(value)
        return self.double(value)

    def boolean(self, value):
        return self.integer(1 if value else 0)

    def string(self, value):
        data = value.encode("utf-8")
        self.integer(len(data))
        self._buf += data
        return self

    def ansi_string(self, value):
        data = value.encode("cp1252", errors="replace")
        self.integer(len(data))
        self._buf += data
        return self

    def strings(self, lines):
        self.integer(len(lines))
        for line in lines:
            self.string(line)
        return self

    def variant(self, type_code, value=None):
        self.integer(type_code)
        if type_code in _INT_VARIANTS:
            self.integer(int(value))
        elif type_code in _FLOAT_VARIANTS:
            self.double(float(value))
        elif type_code == VT_CY:
            self.currency(value)
        elif type_code == VT_DATE:
            self.date_time(value)
        elif type_code in _STRING_VARIANTS:
            self.string(value)
        elif type_code == VT_BOOL:
            self.boolean(value)
        return self

    def stream(self, data):
        self.cardinal(len(data) if data else 0)
        if data:
            self._buf += data
        return self


class Reader:
    def __init__(self, data):
        self._data = bytes(data)
        self._pos = 0

    @property
    def remaining(self):
        return len(self._data) - self._pos

    def _take(self, count):
        if count > self.remaining:
            raise StreamError("Stream read error: %d bytes wanted, %d left" % (count, self.remaining))
        chunk = self._data[self._pos:self._pos + count]
        self._pos += count
        return chunk

    def integer(self):
        return struct.unpack("<i", self._take(4))[0]

    def cardinal(self):
        return struct.unpack("<I", self._take(4))[0]

    def int64(self):
        return struct.unpack("<Q", self._take(8))[0]

    def double(self):
        return struct.unpack("<d", self._take(8))[0]

    def currency(self):
        return struct.unpack("<q", self._take(8))[0] / 10000.0

    def date_time(self):
        return double_to_datetime(self.double())

    def boolean(self):
        return self.integer() == 1

    def string(self):
        count = self.integer()
        if count <= 0:
            return ""
        if count > MAX_STRING_BYTES:
            raise StreamError("String Size excced")
        # A count past the end gives the bytes present and zeros for the rest.
        present = min(count, self.remaining)
        data = self._take(present) + b"\0" * (count - present)
        return data.decode("utf-8", errors="replace")

    def ansi_string(self):
        count = self.integer()
        if count <= 0:
            return ""
        return self._take(count).decode("cp1252", errors="replace")

    def strings(self):
        return [self.string() for _ in range(max(0, self.integer()))]

    def stream(self):
        """A Cardinal byte count, then that many bytes."""
        return self._take(self.cardinal())

    def variant(self):
        """Returns (type code as read back, value)."""
        code = self.integer()
        if code == VT_EMPTY or code == VT_NULL:
            return code, None
        if code in _INT_VARIANTS:
            return VT_I4, self.integer()
        if code in _FLOAT_VARIANTS:
            return VT_R8, self.double()
        if code == VT_CY:
            return VT_CY, self.currency()
        if code == VT_DATE:
            return VT_DATE, self.double()
        if code in _STRING_VARIANTS:
            return VT_USTRING, self.string()
        if code == VT_BOOL:
            return VT_BOOL, self.integer() != 0
        raise StreamError("TParamStream.ReadVariant Unsupported variant type %d" % code)


def serialize(data):
    """Base64 with a CR LF after every 64th character, as the forwarding client posts it."""
    text = base64.b64encode(data).decode("ascii")
    return "".join(text[i:i + 64] + ("\r\n" if len(text[i:i + 64]) == 64 else "")
                   for i in range(0, len(text), 64))


def unserialize(text):
    """Decodes a posted base64 body; blanks and line breaks are skipped and a
    compressed payload (marker first) is inflated."""
    if isinstance(text, bytes):
        text = text.decode("ascii", errors="replace")
    compact = "".join(ch for ch in text if ch > " " and ch != "=")
    if any(not (ch.isascii() and (ch.isalnum() or ch in "+/")) for ch in compact):
        raise StreamError("Source contains non base64 char")
    if len(compact) % 4 == 1:
        compact = compact[:-1]  # six bits cannot make a byte
    data = base64.b64decode(compact + "=" * (-len(compact) % 4))
    if data.startswith(_ZLIB_MARKER):
        data = zlib.decompress(data[len(_ZLIB_MARKER):])
    return data


# TCP framing: four big-endian words, then the payload; the reply carries a
# signed big-endian length first.
REQUEST_HEADER = struct.Struct(">IIiI")
REPLY_HEADER = struct.Struct(">i")


def frame_request(service, session, thread, payload):
    return REQUEST_HEADER.pack(service, session, thread, len(payload)) + payload


def frame_reply(payload):
    return REPLY_HEADER.pack(len(payload)) + payload
