#!/usr/bin/env python3
"""Writes session-tokens.txt: session tokens made independently of the C++ code.

Key: the 32 bytes 00 01 ... 1F. Kind 3 is AES-256-CBC
whose initial vector is the encryption of a zero block; kind 0 is single DES
in CBC (as triple DES with its key repeated) with key bytes 0-7 and the
initial vector bytes 8-15. Each line: kind, plain text, token.
"""
import struct
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import TripleDES
except ImportError:
    TripleDES = algorithms.TripleDES

KEY = bytes(range(32))


def record(kind, plain, cipher_text):
    header = struct.pack('<HHdHH', 16, kind, 46000.5, len(plain), 0xABAB)
    return (header + cipher_text).hex().upper()


def padded(plain):
    size = (len(plain) // 16 + 1) * 16
    return plain + bytes((7 * i) % 255 for i in range(size - len(plain)))


def aes_token(plain):
    ecb = Cipher(algorithms.AES(KEY), modes.ECB()).encryptor()
    iv = ecb.update(bytes(16)) + ecb.finalize()
    enc = Cipher(algorithms.AES(KEY), modes.CBC(iv)).encryptor()
    return record(3, plain, enc.update(padded(plain)) + enc.finalize())


def des_token(plain):
    enc = Cipher(TripleDES(KEY[:8] * 3), modes.CBC(KEY[8:16])).encryptor()
    return record(0, plain, enc.update(padded(plain)) + enc.finalize())


with open('session-tokens.txt', 'w') as out:
    for plain in (b'Vexa', b'Serveur de production 01'):
        out.write('3 %s %s\n' % (plain.decode(), aes_token(plain)))
        out.write('0 %s %s\n' % (plain.decode(), des_token(plain)))
