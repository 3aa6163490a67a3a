#!/usr/bin/env bash
# Makes the known-answer files of the cipher tests with the openssl command, an
# implementation independent of ours. The tests only read the files; run this
# again (from this folder) only to change the cases, and update the test keys
# in ciphers_test.cpp to match.
set -euo pipefail
cd "$(dirname "$0")"

des_key=133457799BBCDFF1
des_iv=0102030405060708
des3_key=0123456789ABCDEFFEDCBA987654321089ABCDEF01234567
des3_iv=1122334455667788
aes_key=000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
aes_iv=F0E1D2C3B4A5968778695A4B3C2D1E0F

# 48 bytes: three AES blocks, six DES blocks.
printf 'Moniteur cipher test: forty-eight bytes of text.' >plain.bin
# The same and five more bytes, for the partial final block.
{ cat plain.bin; printf 'tail!'; } >plain-partial.bin

make_case() { # name, openssl cipher prefix, key, iv, block size, extra options
  local name=$1 alg=$2 key=$3 iv=$4 bs=$5; shift 5
  local enc=(openssl enc -nopad -K "$key" "$@")
  # The chaining value used when no IV is given: the encryption of a zero block.
  head -c "$bs" /dev/zero | "${enc[@]}" -"$alg"-ecb >"$name-zero.bin"
  local zero_iv
  zero_iv=$(xxd -p -c 64 "$name-zero.bin")
  "${enc[@]}" -"$alg"-cbc -iv "$iv" <plain.bin >"$name-cbc.bin"
  "${enc[@]}" -"$alg"-cbc -iv "$zero_iv" <plain.bin >"$name-cbc-noiv.bin"
  # A trailing partial block is combined with the encryption of the last
  # cipher block, which is the first output block of OFB with that IV.
  local last
  last=$(tail -c "$bs" "$name-cbc.bin" | xxd -p -c 64)
  { cat "$name-cbc.bin"; tail -c 5 plain-partial.bin | "${enc[@]}" -"$alg"-ofb -iv "$last"; } \
    >"$name-cbc-partial.bin"
}

make_case des des "$des_key" "$des_iv" 8 -provider legacy -provider default
make_case des3 des-ede3 "$des3_key" "$des3_iv" 8
make_case aes256 aes-256 "$aes_key" "$aes_iv" 16
