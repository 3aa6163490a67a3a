"""HTTP authentication of the "auth" fault: the challenges a 401 offers and
the check of an Authorization header against them (Basic, RFC 7617; Digest,
RFC 7616 with MD5 or SHA-256, qop "auth" or none)."""

import base64
import binascii
import hashlib
import hmac
import re
import secrets
import threading

ALGORITHMS = {"MD5": hashlib.md5, "SHA-256": hashlib.sha256}
SCHEMES = ("basic", "digest")
# Nonces handed out and still honoured; the oldest go first.
MAX_NONCES = 4096
# One auth-param of a Digest header: a token, "=", a token or a quoted string.
_PARAM = re.compile(r'\s*([!#$%&\'*+.^_`|~0-9A-Za-z-]+)\s*=\s*("(?:[^"\\]|\\.)*"|[^\s,]*)\s*(?:,|$)')


class Nonces:
    def __init__(self):
        self._lock = threading.Lock()
        self._issued = []

    def issue(self):
        nonce = secrets.token_hex(16)
        with self._lock:
            self._issued.append(nonce)
            del self._issued[:-MAX_NONCES]
        return nonce

    def known(self, nonce):
        with self._lock:
            return nonce in self._issued


def challenges(fault, nonce):
    """The WWW-Authenticate values of a 401, in the order of "offer"."""
    values = []
    for scheme in fault["offer"]:
        if scheme == "basic":
            values.append('Basic realm="%s"' % fault["realm"])
        else:
            qop = ', qop="%s"' % fault["qop"] if fault["qop"] else ""
            values.append('Digest realm="%s"%s, algorithm=%s, nonce="%s", opaque="%s"'
                          % (fault["realm"], qop, fault["algorithm"], nonce, "5ccc069c403ebaf9f0171e9517f40e41"))
    if fault["one-header"]:
        return [", ".join(values)]
    return values


def digest_params(text):
    """The auth-params of a Digest header, names in lower case; None when unreadable."""
    params, at = {}, 0
    while at < len(text):
        match = _PARAM.match(text, at)
        if not match or match.end() == at:
            return None
        name, value = match.group(1).lower(), match.group(2)
        if value.startswith('"'):
            value = re.sub(r"\\(.)", r"\1", value[1:-1])
        params[name] = value
        at = match.end()
    return params


def authorized(fault, verb, target, header, nonces):
    """Whether the Authorization header answers one of the offered schemes
    with the fault's user and password."""
    scheme, _, rest = (header or "").strip().partition(" ")
    scheme = scheme.lower()
    if scheme not in fault["offer"]:
        return False
    if scheme == "basic":
        try:
            given = base64.b64decode(rest.strip(), validate=True).decode("utf-8")
        except (ValueError, binascii.Error, UnicodeDecodeError):
            return False
        return hmac.compare_digest(given, "%s:%s" % (fault["user"], fault["password"]))
    params = digest_params(rest)
    if not params or params.get("username") != fault["user"] or params.get("realm") != fault["realm"]:
        return False
    if params.get("uri") != target or not nonces.known(params.get("nonce", "")):
        return False
    if params.get("algorithm", "MD5").upper() != fault["algorithm"].upper():
        return False
    h = ALGORITHMS[fault["algorithm"]]

    def hexhash(text):
        return h(text.encode("utf-8")).hexdigest()

    ha1 = hexhash("%s:%s:%s" % (fault["user"], fault["realm"], fault["password"]))
    ha2 = hexhash("%s:%s" % (verb, target))
    if fault["qop"]:
        if params.get("qop") != fault["qop"] or "nc" not in params or "cnonce" not in params:
            return False
        expected = hexhash(":".join((ha1, params["nonce"], params["nc"], params["cnonce"], params["qop"], ha2)))
    else:
        expected = hexhash("%s:%s:%s" % (ha1, params["nonce"], ha2))
    return hmac.compare_digest(params.get("response", "").lower(), expected)
