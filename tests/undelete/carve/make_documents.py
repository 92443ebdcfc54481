#!/usr/bin/env python3
"""Writes real documents of every carved type into a folder, made by tools other than ours:
Python's zipfile for ZIP, qpdf for PDF, cjpeg for JPEG, zlib for PNG, gsf for compound files.

usage: make_documents.py FOLDER
"""
import random
import struct
import subprocess
import sys
import zipfile
import zlib
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
rng = random.Random(15)


def text(n):
    words = ["ledger", "invoice", "report", "quarter", "total", "draft", "minutes", "budget"]
    return " ".join(rng.choice(words) for _ in range(n)).encode()


# ZIP: an Office-like package (deflated parts, one stored), one with an archive comment, and
# one with a data descriptor after each entry (written to a stream that cannot seek).
with zipfile.ZipFile(out / "report.docx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", b"<Types>" + text(200) + b"</Types>")
    z.writestr("word/document.xml", b"<w:document>" + text(5000) + b"</w:document>")
    z.writestr(zipfile.ZipInfo("word/media/image1.bin"), bytes(rng.getrandbits(8) for _ in range(30000)),
               compress_type=zipfile.ZIP_STORED)
with zipfile.ZipFile(out / "comment.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("a.txt", text(3000))
    z.comment = b"made for the carver's tests"


class Unseekable:
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()

    def tell(self):
        return self.f.tell()


with open(out / "streamed.xlsx", "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", text(4000))
        z.writestr("xl/sheet1.xml", text(4000))

# PDF: a small hand-made file, rewritten by qpdf with a cross-reference table, and again with
# object streams and a cross-reference stream.
def write_pdf(path, words, noise=0):
    content = b"BT /F1 12 Tf 72 720 Td (" + text(words) + b") Tj ET"
    content += b"\n%% " + rng.randbytes(noise).hex().encode() if noise else b""
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
    ]
    pdf = b"%PDF-1.4\n"
    offsets = []
    for i, o in enumerate(objs, 1):
        offsets.append(len(pdf))
        pdf += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    xref = len(pdf)
    pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    pdf += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    path.write_bytes(pdf)


write_pdf(out / "draft.pdf", 40)
subprocess.run(["qpdf", str(out / "draft.pdf"), str(out / "table.pdf")], check=True)
subprocess.run(["qpdf", "--object-streams=generate", str(out / "draft.pdf"), str(out / "stream.pdf")],
               check=True)
# One of three 512-byte clusters, for a document in two pieces.
write_pdf(out / "draft.pdf", 40, 450)
subprocess.run(["qpdf", str(out / "draft.pdf"), str(out / "pieces.pdf")], check=True)
(out / "draft.pdf").unlink()

# JPEG: baseline, progressive and with restart markers, from a picture with some detail.
w, h = 160, 120
ppm = b"P6 %d %d 255\n" % (w, h) + bytes(
    (x * 3 + rng.getrandbits(5)) & 255 if c == 0 else (y * 2 + c * 40) & 255
    for y in range(h) for x in range(w) for c in range(3))
(out / "photo.ppm").write_bytes(ppm)
for name, extra in (("photo.jpg", []), ("progressive.jpg", ["-progressive"]),
                    ("restart.jpg", ["-restart", "1"])):
    subprocess.run(["cjpeg", *extra, "-outfile", str(out / name), str(out / "photo.ppm")], check=True)
(out / "photo.ppm").unlink()


# PNG: IHDR, a text chunk, the picture in two IDAT chunks, IEND.
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


raw = b"".join(b"\0" + bytes(rng.getrandbits(3) * 30 for _ in range(w * 3)) for _ in range(h))
idat = zlib.compress(raw)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"tEXt", b"Comment\0carver test")
png += chunk(b"IDAT", idat[: len(idat) // 2]) + chunk(b"IDAT", idat[len(idat) // 2:])
png += chunk(b"IEND", b"")
(out / "chart.png").write_bytes(png)
# Another picture, of its own size, for a document whose record is not taken.
w, h = 60, 40
raw = b"".join(b"\0" + bytes(rng.getrandbits(3) * 30 for _ in range(w * 3)) for _ in range(h))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
(out / "kept.png").write_bytes(png)

# Compound files: a small one (streams in the mini stream) and one of about 8 MB, whose FAT
# needs more sectors than the header lists (a DIFAT chain).
parts = out / "parts"
parts.mkdir(exist_ok=True)
(parts / "WordDocument").write_bytes(text(800))
(parts / "Data").write_bytes(bytes(rng.getrandbits(8) for _ in range(100)))
subprocess.run(["gsf", "createole", str(out / "memo.doc"), str(parts / "WordDocument"), str(parts / "Data")],
               check=True, stdout=subprocess.DEVNULL)
(parts / "Workbook").write_bytes(rng.randbytes(8 * 1024 * 1024))
subprocess.run(["gsf", "createole", str(out / "large.xls"), str(parts / "Workbook")], check=True,
               stdout=subprocess.DEVNULL)
for p in parts.iterdir():
    p.unlink()
parts.rmdir()
