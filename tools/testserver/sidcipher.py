"""The session-id cipher of the login reply ("SIDC") and the key it uses.

The 24-byte triple-DES key is shared with the client through a file that holds
48 hexadecimal characters and is readable by its user alone."""

import base64
import os
import secrets
import stat

from cryptography.hazmat.primitives.ciphers import Cipher, modes

try:  # newer releases keep triple DES apart from the current algorithms
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    from cryptography.hazmat.primitives.ciphers.algorithms import TripleDES

KEY_ENV = "MONITEUR_SID_KEY_FILE"


class KeyFileError(Exception):
    """The key setting is missing or unusable; the text says what to do."""


def default_key_path(environ=None):
    """Where the key is looked for when no path is given on the command line."""
    environ = os.environ if environ is None else environ
    explicit = environ.get(KEY_ENV)
    if explicit:
        return explicit
    config_home = environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(config_home, "moniteur", "sid.key")


def load_key(path):
    """Reads and checks the key file; never puts the key itself in a message."""
    try:
        info = os.stat(path)
    except FileNotFoundError:
        raise KeyFileError(
            "no session-id key file at %s: create one holding 48 hexadecimal characters "
            "(chmod 600), or name it with --sid-key-file or %s" % (path, KEY_ENV)) from None
    except OSError as err:
        raise KeyFileError("cannot read the session-id key file %s: %s" % (path, err.strerror)) from None
    if not stat.S_ISREG(info.st_mode):
        raise KeyFileError("the session-id key file %s is not a regular file" % path)
    if info.st_mode & 0o077:
        raise KeyFileError("the session-id key file %s is open to other users (mode %03o); "
                        "make it readable by its user only (chmod 600)" % (path, info.st_mode & 0o777))
    try:
        with open(path, "r", encoding="ascii") as handle:
            text = handle.read(4096).strip()
    except (OSError, UnicodeDecodeError):
        raise KeyFileError("cannot read the session-id key file %s" % path) from None
    if len(text) != 48 or any(ch not in "0123456789abcdefABCDEF" for ch in text):
        raise KeyFileError("the session-id key file %s must hold exactly 48 hexadecimal characters" % path)
    return bytes.fromhex(text)


def _cipher(key, iv):
    return Cipher(TripleDES(bytes(key[:24])), modes.CBC(iv))


def encrypt_sid(sid, key):
    """A random 8-byte IV in base64, then the base64 of the zero-padded UTF-8 id."""
    if len(key) < 24:
        raise ValueError("Invalid 3 des key")
    iv = bytes(secrets.randbelow(255) for _ in range(8))
    plain = sid.encode("utf-8")
    plain += b"\0" * (8 - len(plain) % 8)  # always at least one zero byte
    encryptor = _cipher(key, iv).encryptor()
    cipher_text = encryptor.update(plain) + encryptor.finalize()
    return base64.b64encode(iv).decode("ascii") + base64.b64encode(cipher_text).decode("ascii")


def decrypt_sid(text, key):
    iv = base64.b64decode(text[:12])
    cipher_text = base64.b64decode(text[12:])
    if len(iv) != 8 or len(cipher_text) % 8:
        raise ValueError("damaged session-id cipher text")
    decryptor = _cipher(key, iv).decryptor()
    plain = decryptor.update(cipher_text) + decryptor.finalize()
    return plain.rstrip(b"\0").decode("cp1252", errors="replace")
