"""The PDF reader's stream filters, predictors and real-number format judged by Python's codecs, pypdf's
decoders and a small model of the PNG and TIFF predictors."""

import base64
import binascii
import random
import struct
import zlib

import pytest

np = pytest.importorskip("numpy", reason="numpy is not installed")


def decode(probe, dictionary, data, check=True):
    return probe("pdf-decode", dictionary, input=data, check=check)


def samples():
    rng = random.Random(41)
    return {
        "empty": b"",
        "one": b"A",
        "text": b"BT /F1 12 Tf (Hello) Tj ET\n" * 300,
        "random": rng.randbytes(20_000),
        "runs": bytes(rng.choice(b"ab\x00") for _ in range(30_000)),
        "zeros": bytes(70_000),
    }


SAMPLES = samples()


@pytest.mark.parametrize("name", SAMPLES)
def test_flate_equals_zlib(probe, name):
    data = SAMPLES[name]
    for level in (0, 6, 9):
        assert decode(probe, "<< /Filter /FlateDecode >>", zlib.compress(data, level)).stdout == data
    assert decode(probe, "<< /Filter /Fl >>", zlib.compress(data)).stdout == data


def test_flate_errors(probe):
    done = decode(probe, "<< /Filter /FlateDecode >>", b"\x78\x9c\xff\xff", check=False)
    assert done.returncode != 0 and done.stderr.startswith(b"qw-probe: PDF stream error: invalid DEFLATE stream at byte")


@pytest.mark.parametrize("name", SAMPLES)
def test_ascii85_equals_python(probe, name):
    data = SAMPLES[name]
    encoded = base64.a85encode(data, adobe=True)  # "<~" ... "~>"
    assert decode(probe, "<< /Filter /ASCII85Decode >>", encoded).stdout == base64.a85decode(encoded, adobe=True)
    wrapped = base64.a85encode(data, adobe=True, wrapcol=60)[2:]  # without "<~", with line breaks
    assert decode(probe, "<< /Filter /A85 >>", wrapped).stdout == data


@pytest.mark.parametrize(
    "encoded, message",
    [
        (b"<~9jqo^~>", None),
        (b"z!!!!!~>", None),
        (b"!!!!z~>", b"ASCII85 z inside a group"),
        (b"9~>", b"invalid one-digit ASCII85 tail"),
        (b"sssss~>", b"ASCII85 group overflow"),
        (b"9j~x", b"invalid ASCII85 digit"),
        (b"9jv", b"invalid ASCII85 digit"),
    ],
)
def test_ascii85_edges(probe, encoded, message):
    done = decode(probe, "<< /Filter /ASCII85Decode >>", encoded, check=False)
    if message is None:
        assert done.returncode == 0
        assert done.stdout == base64.a85decode(encoded if encoded.startswith(b"<~") else b"<~" + encoded, adobe=True)
    else:
        assert done.stderr.strip() == b"qw-probe: PDF stream error: " + message


@pytest.mark.parametrize("name", SAMPLES)
def test_ascii_hex_equals_unhexlify(probe, name):
    data = SAMPLES[name]
    text = binascii.hexlify(data)
    spaced = b" \n".join(text[i : i + 7] for i in range(0, len(text), 7)) + b">trailing garbage"
    assert decode(probe, "<< /Filter /ASCIIHexDecode >>", spaced).stdout == binascii.unhexlify(text)
    assert decode(probe, "<< /Filter /AHx >>", b"70>").stdout == b"\x70"
    assert decode(probe, "<< /Filter /AHx >>", b"7").stdout == b"\x70"
    done = decode(probe, "<< /Filter /AHx >>", b"4G", check=False)
    assert done.stderr.strip() == b"qw-probe: PDF stream error: invalid ASCIIHex digit"


def pypdf_filters():
    return pytest.importorskip("pypdf.filters", reason="pypdf is not installed")


def run_length_encode(data, rng):
    out = bytearray()
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 2 and rng.random() < 0.8:
            out += bytes([257 - run, data[i]])
            i += run
        else:
            n = min(rng.randint(1, 128), len(data) - i)
            out += bytes([n - 1]) + data[i : i + n]
            i += n
    return bytes(out) + b"\x80"


@pytest.mark.parametrize("name", SAMPLES)
def test_run_length_equals_pypdf(probe, name):
    filters = pypdf_filters()
    encoded = run_length_encode(SAMPLES[name], random.Random(len(name)))
    ours = decode(probe, "<< /Filter /RunLengthDecode >>", encoded).stdout
    assert ours == filters.RunLengthDecode.decode(encoded) == SAMPLES[name]
    assert decode(probe, "<< /Filter /RL >>", b"\xfeA\x80").stdout == b"AAA"
    done = decode(probe, "<< /Filter /RL >>", b"\x02AB", check=False)
    assert done.stderr.strip() == b"qw-probe: PDF stream error: truncated RunLength literal"


@pytest.mark.parametrize("name", SAMPLES)
def test_lzw_equals_pypdf(probe, name):
    filters = pypdf_filters()
    from pypdf._codecs._codecs import LzwCodec

    data = SAMPLES[name][:40_000]
    encoded = LzwCodec().encode(data)
    ours = decode(probe, "<< /Filter /LZWDecode >>", encoded).stdout
    assert ours == filters.LZWDecode.decode(encoded) == data
    # Without the end-of-data code the decoder stops at the end of the bits and keeps what it read.
    cut = decode(probe, "<< /Filter /LZW >>", encoded[: len(encoded) // 2]).stdout
    assert data.startswith(cut)


def test_lzw_errors(probe):
    # Clear (256) then 258, as nine-bit codes: no previous string.
    bits = "100000000" + "100000010"
    data = int(bits + "0" * (-len(bits) % 8), 2).to_bytes((len(bits) + 7) // 8, "big")
    done = decode(probe, "<< /Filter /LZWDecode >>", data, check=False)
    assert done.stderr.strip() == b"qw-probe: PDF stream error: invalid initial LZW code"


def test_filter_chains_and_parameters(probe):
    data = b"chained " * 500
    chain = base64.a85encode(zlib.compress(data), adobe=True)
    assert decode(probe, "<< /Filter [/ASCII85Decode /FlateDecode] >>", chain).stdout == data
    assert decode(probe, "<< /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", b"\x01\x02").stdout == b"\x01\x02"
    assert decode(probe, "<< /Filter [] >>", b"raw").stdout == b"raw"
    assert decode(probe, "<< >>", b"raw").stdout == b"raw"
    # A lone DecodeParms belongs to the first filter: the PNG predictor is not applied after Flate here.
    hexed = binascii.hexlify(zlib.compress(b"\x02\x01\x01"))
    assert decode(probe, "<< /Filter [/AHx /Fl] /DecodeParms << /Predictor 12 >> >>", hexed).stdout == b"\x02\x01\x01"
    for dictionary, message in [
        ("<< /Filter /DCTDecode >>", b"unsupported PDF filter DCTDecode"),
        ("<< /Filter [/AHx 5] >>", b"PDF object is not a name"),
        ("<< /Filter 5 >>", b"PDF stream error: invalid Filter entry"),
    ]:
        done = decode(probe, dictionary, b"00", check=False)
        assert done.stderr.strip() == b"qw-probe: " + message


# A small model of the predictors: the encoders make test data, the decoder judges ours on any input.


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def png_undo(data, row_bytes, bpp):
    rows = [data[i : i + row_bytes + 1] for i in range(0, len(data), row_bytes + 1)]
    out = []
    prev = bytes(row_bytes)
    for row in rows:
        kind, stored = row[0], row[1:]
        cur = bytearray(row_bytes)
        for i in range(row_bytes):
            a = cur[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
            cur[i] = (stored[i] + predictor) & 0xFF
        out.append(bytes(cur))
        prev = bytes(cur)
    return b"".join(out)


def tiff_undo(data, colors, bits, columns):
    row_bits = colors * columns * bits
    row_bytes = (row_bits + 7) // 8
    out = bytearray()
    for r in range(0, len(data), row_bytes):
        row = int.from_bytes(data[r : r + row_bytes], "big")
        total = row_bytes * 8
        samples = [(row >> (total - (j + 1) * bits)) & ((1 << bits) - 1) for j in range(colors * columns)]
        for j in range(colors, len(samples)):
            samples[j] = (samples[j] + samples[j - colors]) & ((1 << bits) - 1)
        value = row & ((1 << (total - row_bits)) - 1)  # spare bits stay
        for j, s in enumerate(samples):
            value |= s << (total - (j + 1) * bits)
        out += value.to_bytes(row_bytes, "big")
    return bytes(out)


@pytest.mark.parametrize("colors, bits, columns", [(1, 8, 7), (3, 8, 5), (4, 8, 3), (2, 16, 4), (1, 1, 13), (3, 2, 5), (1, 4, 9)])
def test_png_predictors_equal_the_model(probe, colors, bits, columns):
    rng = random.Random(colors * 100 + bits * 10 + columns)
    row_bytes = (colors * bits * columns + 7) // 8
    bpp = max(1, (colors * bits + 7) // 8)
    stored = b"".join(bytes([rng.randrange(5)]) + rng.randbytes(row_bytes) for _ in range(9))
    params = f"/Predictor {rng.choice([10, 11, 12, 13, 14, 15])} /Colors {colors} /BitsPerComponent {bits} /Columns {columns}"
    dictionary = f"<< /Filter /FlateDecode /DecodeParms << {params} >> >>"
    assert decode(probe, dictionary, zlib.compress(stored)).stdout == png_undo(stored, row_bytes, bpp)
    # Through LZW as well.
    from pypdf._codecs._codecs import LzwCodec

    lzw = f"<< /Filter /LZWDecode /DecodeParms << {params} >> >>"
    assert decode(probe, lzw, LzwCodec().encode(stored)).stdout == png_undo(stored, row_bytes, bpp)


@pytest.mark.parametrize("colors, bits, columns", [(1, 8, 7), (3, 8, 5), (2, 16, 4), (1, 1, 13), (3, 2, 5), (1, 4, 9), (2, 4, 3)])
def test_tiff_predictor_equals_the_model(probe, colors, bits, columns):
    rng = random.Random(colors * 7 + bits * 3 + columns)
    row_bytes = (colors * bits * columns + 7) // 8
    stored = rng.randbytes(row_bytes * 6)
    dictionary = (
        f"<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors {colors} /BitsPerComponent {bits} "
        f"/Columns {columns} >> >>"
    )
    assert decode(probe, dictionary, zlib.compress(stored)).stdout == tiff_undo(stored, colors, bits, columns)


@pytest.mark.parametrize(
    "params, data, message",
    [
        ("/Predictor 15 /Columns 3", bytes(9), b"invalid PNG predictor rows"),
        ("/Predictor 12 /Columns 3", b"\x05\x00\x00\x00", b"invalid PNG predictor filter"),
        ("/Predictor 2 /BitsPerComponent 12 /Columns 2", bytes(3), b"unsupported TIFF predictor bit depth 12"),
        ("/Predictor 2 /BitsPerComponent 12 /Columns 2", bytes(4), b"invalid TIFF predictor rows"),
        ("/Predictor 3", b"x", b"unsupported predictor 3"),
        ("/Predictor 2 /Colors 4294967295 /Columns 2", b"x", b"predictor row overflow"),
    ],
)
def test_predictor_errors(probe, params, data, message):
    done = decode(probe, f"<< /Filter /FlateDecode /DecodeParms << {params} >> >>", zlib.compress(data), check=False)
    assert done.stderr.strip() == b"qw-probe: PDF stream error: " + message


def test_predictor_examples(probe):
    def run(params, data):
        return decode(probe, f"<< /Filter /FlateDecode /DecodeParms << {params} >> >>", zlib.compress(data)).stdout

    assert run("/Predictor 12 /Columns 3", bytes.fromhex("0201010102010101")) == bytes.fromhex("010101020202")
    assert run("/Predictor 2 /BitsPerComponent 16 /Columns 2", bytes.fromhex("0001FFFF")) == bytes.fromhex("00010000")
    assert run("/Predictor 1 /Columns 3", b"\x09\x09") == b"\x09\x09"
    # BitsPerComponent 0 counts as 1 and a negative Columns as 1: one byte per row.
    assert run("/Predictor 12 /BitsPerComponent 0 /Columns -4", b"\x01\x05\x02\x03") == b"\x05\x08"


def python_real(bits):
    value = float(np.frombuffer(struct.pack("<I", bits), dtype=np.float32)[0])
    if not np.isfinite(value):
        return "0"
    text = format(value, ".7f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def test_reals_equal_python_format(probe):
    rng = random.Random(7)
    patterns = [rng.getrandbits(32) for _ in range(20_000)]
    # Values around the seventh decimal, ties included, and the special values.
    patterns += [struct.unpack("<I", struct.pack("<f", v))[0] for v in (1.5, 2.0, 0.1, 1e-8, -1e-8, -0.0, 1 / 256, 0.5e-7, 1.25e-7)]
    patterns += [struct.unpack("<I", struct.pack("<f", rng.uniform(-1e4, 1e4)))[0] for _ in range(20_000)]
    patterns += [0x7F800000, 0xFF800000, 0x7FC00000, 0x7F7FFFFF, 0x00000001]
    text = "".join(f"{p:08x}\n" for p in patterns).encode()
    ours = probe("pdf-reals", input=text).stdout.decode().splitlines()
    assert ours == [python_real(p) for p in patterns]
    assert python_real(struct.unpack("<I", struct.pack("<f", 1 / 256))[0]) == "0.0039062"
