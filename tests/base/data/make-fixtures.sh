#!/usr/bin/env bash
# Makes the known-answer files of the cipher-helper and session-id tests with
# the openssl command, independently of our code. The tests only read the
# files; the test keys here are repeated in uq7cryp_test.cpp and encode_test.cpp.
set -euo pipefail
cd "$(dirname "$0")"

# DES key record: 8 key bytes, then the 8-byte initial vector.
des_key=0E329232EA6D0D73
des_iv=8877665544332211
aes_key=603DEB1015CA71BE2B73AEF0857D77811F352C073B6108D72D9810A30914DFF4
# Session-id test key (never a real one) and a fixed initial vector.
sid_key=A0A1A2A3A4A5A6A7B0B1B2B3B4B5B6B7C0C1C2C3C4C5C6C7
sid_iv=5EC0DE0011223344

legacy=(-provider legacy -provider default)

printf 'Secure document body: 32 bytes!!' >plain32.bin
openssl enc -des-cbc -nopad "${legacy[@]}" -K "$des_key" -iv "$des_iv" <plain32.bin >des-cbc.bin

# AES-256 without an IV chains from E(0), the encryption of a zero block.
aes_zero=$(head -c 16 /dev/zero | openssl enc -aes-256-ecb -nopad -K "$aes_key" | xxd -p -c 64)
openssl enc -aes-256-cbc -nopad -K "$aes_key" -iv "$aes_zero" <plain32.bin >aes-cbc-noiv.bin
# One zero block under that rule enciphers to E(E(0)).
printf '%s' "$aes_zero" | xxd -r -p | openssl enc -aes-256-ecb -nopad -K "$aes_key" >aes-zero-block.bin

# The hash stream's value: the last block of the DES-CBC chain over the
# written bytes filled up with zero bytes to a whole block.
{ printf 'abcdefghij'; head -c 6 /dev/zero; } \
  | openssl enc -des-cbc -nopad "${legacy[@]}" -K "$des_key" -iv "$des_iv" | tail -c 8 | xxd -p -u >hash-abcdefghij.txt

# Session ids as the server sends them: base64 of the IV, then base64 of the
# triple-DES-CBC cipher text of the id followed by one to eight zero bytes.
sidc() { # id
  local len=${#1}
  local pad=$(( 8 - len % 8 ))
  { printf '%s' "$(printf '%s' "$sid_iv" | xxd -r -p | base64 -w0)"
    { printf '%s' "$1"; head -c "$pad" /dev/zero; } \
      | openssl enc -des-ede3-cbc -nopad -K "$sid_key" -iv "$sid_iv" | base64 -w0; }
}
sidc 'SID-7f3a9c2e41b8d605' >sidc-20.txt
sidc '0123456789ABCDEF' >sidc-16.txt
