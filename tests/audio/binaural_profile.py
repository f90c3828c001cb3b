"""Writes listener profiles for the binaural downmix: RIFF form BNRL, plain up to the format
version, then 7-byte blocks (plus their count byte) chained and raised to the public exponent.
The test picks two primes; the program deciphers with the private exponent d."""
import struct


def u32(v):
    return struct.pack('<I', v & 0xFFFFFFFF)


def u64(v):
    return struct.pack('<Q', v)


def f32(values):
    return struct.pack('<%df' % len(values), *values)


def chunk(cid, body, size=None):
    return cid.encode() + u32(len(body) if size is None else size) + body


def filt(delay=0, b=None, a=None):
    b = list(b if b is not None else [1.0]) + [0.0] * 15
    a = list(a if a is not None else [1.0]) + [0.0] * 15
    return u32(delay) + f32(b[:15]) + f32(a[:15])


def spkr(index, left=None, right=None):
    return chunk('SPKR', u32(index) + (left or filt()) + (right or filt()))


def speaker_list(body, header_version=1, list_type='SPKL'):
    return chunk('LIST', list_type.encode() + chunk('SPKH', u32(header_version)) + body)


def identity_speakers(indices=(0, 2, 4, 6, 8, 10, 12)):
    return b''.join(spkr(i) for i in indices)


def is_prime(n):
    if n < 2:
        return False
    f = 2
    while f * f <= n:
        if n % f == 0:
            return False
        f += 1
    return True


def next_prime(n):
    while not is_prime(n):
        n += 1
    return n


def make_key(p, q, d):
    """(e, d, n): the writer's public exponent from the primes, the program's exponent d."""
    n, phi = p * q, (p - 1) * (q - 1)
    return pow(d, -1, phi), d, n


def encipher(plain, e, n, chain, bad_count_block=None):
    out = b''
    blocks = [plain[i:i + 7] for i in range(0, len(plain), 7)]
    for k, data in enumerate(blocks):
        count = 8 if k == bad_count_block else len(data)
        m = int.from_bytes(data.ljust(7, b'\0') + bytes([count]), 'little')
        v = m ^ (chain & 0x3FFFFFFFFFFFFFFF)
        assert v < n
        c = pow(v, e, n)
        out += c.to_bytes(8, 'little')
        chain = c
    return out


def profile(content, key, chain, form=b'BNRL', frmt_version=1, riff_size=None, bad_count_block=None):
    """content: the enciphered chunks after FRMT, as plain bytes."""
    e, _, n = key
    head = form + chunk('FRMT', u32(frmt_version))
    size = len(head) + len(content) if riff_size is None else riff_size
    return b'RIFF' + u32(size) + head + encipher(content, e, n, chain, bad_count_block)


if __name__ == '__main__':
    # binaural_profile.py OUT P Q D CHAIN [complete|no-index-2]: identity filters on every speaker.
    import sys
    out, p, q, d, chain = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    indices = (0, 4, 6, 8, 10, 12) if sys.argv[6:] == ['no-index-2'] else (0, 2, 4, 6, 8, 10, 12)
    content = chunk('PRFL', u32(1) + u64(7) + u64(8)) + speaker_list(identity_speakers(indices))
    with open(out, 'wb') as f:
        f.write(profile(content, make_key(p, q, d), chain))
