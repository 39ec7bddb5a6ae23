#!/usr/bin/env python3
"""Computes the expected values hard-coded in KeyRecordsTest.cpp without libsodium.

BLAKE2b comes from hashlib; XSalsa20-Poly1305 (secretbox) is written out here and
checked first against the published secretbox test vector.
"""
import hashlib
import struct


def rotl(v, n):
    return ((v << n) | (v >> (32 - n))) & 0xffffffff


def salsa_rounds(x):
    x = list(x)
    for _ in range(10):
        for a, b, c, d in ((0, 4, 8, 12), (5, 9, 13, 1), (10, 14, 2, 6), (15, 3, 7, 11),
                           (0, 1, 2, 3), (5, 6, 7, 4), (10, 11, 8, 9), (15, 12, 13, 14)):
            x[b] ^= rotl((x[a] + x[d]) & 0xffffffff, 7)
            x[c] ^= rotl((x[b] + x[a]) & 0xffffffff, 9)
            x[d] ^= rotl((x[c] + x[b]) & 0xffffffff, 13)
            x[a] ^= rotl((x[d] + x[c]) & 0xffffffff, 18)
    return x


SIGMA = struct.unpack('<4I', b'expand 32-byte k')


def salsa_input(key, block16):
    k = struct.unpack('<8I', key)
    n = struct.unpack('<4I', block16)
    return [SIGMA[0], k[0], k[1], k[2], k[3], SIGMA[1], n[0], n[1],
            n[2], n[3], SIGMA[2], k[4], k[5], k[6], k[7], SIGMA[3]]


def hsalsa20(key, nonce16):
    x = salsa_rounds(salsa_input(key, nonce16))
    return struct.pack('<8I', *(x[i] for i in (0, 5, 10, 15, 6, 7, 8, 9)))


def salsa20_stream(key, nonce8, length):
    out = b''
    counter = 0
    while len(out) < length:
        inp = salsa_input(key, nonce8 + struct.pack('<Q', counter))
        x = salsa_rounds(inp)
        out += struct.pack('<16I', *((x[i] + inp[i]) & 0xffffffff for i in range(16)))
        counter += 1
    return out[:length]


def poly1305(key, msg):
    r = int.from_bytes(key[:16], 'little') & 0x0ffffffc0ffffffc0ffffffc0fffffff
    s = int.from_bytes(key[16:], 'little')
    p = (1 << 130) - 5
    acc = 0
    for i in range(0, len(msg), 16):
        block = msg[i:i + 16] + b'\x01'
        acc = (acc + int.from_bytes(block, 'little')) * r % p
    return ((acc + s) % (1 << 128)).to_bytes(16, 'little')


def secretbox(msg, nonce, key):
    subkey = hsalsa20(key, nonce[:16])
    stream = salsa20_stream(subkey, nonce[16:], 32 + len(msg))
    ct = bytes(a ^ b for a, b in zip(msg, stream[32:]))
    return poly1305(stream[:32], ct) + ct


def check_secretbox():
    key = bytes.fromhex('1b27556473e985d462cd51197a9a46c76009549eac6474f206c4ee0844f68389')
    nonce = bytes.fromhex('69696ee955b62b73cd62bda875fc73d68219e0036b7a0b37')
    msg = bytes.fromhex(
        'be075fc53c81f2d5cf141316ebeb0c7b5228c52a4c62cbd44b66849b64244ffce5ecbaaf33bd751a'
        '1ac728d45e6c61296cdc3c01233561f41db66cce314adb310e3be8250c46f06dceea3a7fa1348057'
        'e2f6556ad6b1318a024a838f21af1fde048977eb48f59ffd4924ca1c60902e52f0a089bc76897040'
        'e082f937763848645e0705')
    expected = bytes.fromhex(
        'f3ffc7703f9400e52a7dfb4b3d3305d98e993b9f48681273c29650ba32fc76ce48332ea7164d96a4'
        '476fb8c531a1186ac0dfc17c98dce87b4da7f011ec48c97271d2c20f9b928fe2270d6fb863d51738'
        'b48eeee314a7cc8ab932164548e526ae90224368517acfeabd6bb3732bc0e9da99832b61ca01b6de'
        '56244a9e88d5f9b37973f622a43d14a6599b1f654cb45a74e355a5')
    assert secretbox(msg, nonce, key) == expected, 'secretbox does not match its published vector'


def b2b(data, key=b''):
    return hashlib.blake2b(data, digest_size=32, key=key).digest()


def c_bytes(b):
    return ', '.join('0x%02x' % v for v in b)


if __name__ == '__main__':
    check_secretbox()
    K = bytes(range(32))
    created = 1700000000
    sealed_created = 1700000100
    pin = '1234'.encode('utf-8')

    key_hash = b2b(K + struct.pack('<q', created), K).hex()
    P = b2b(pin)
    sealed = secretbox(K, P[:24], P)
    cipher_hash = b2b(sealed + struct.pack('<q', sealed_created), K).hex()

    print('key hash (created %d):' % created, key_hash)
    print('PIN key of "1234":', P.hex())
    print('sealed key:', c_bytes(sealed))
    print('cipher hash (created %d):' % sealed_created, cipher_hash)
