#!/usr/bin/env python3
"""Writes the small test PDFs of tests/data (and the large benchmark file) from scratch.

    make_test_pdfs.py DIR              every small file into DIR (qpdf makes the transformed ones)
    make_test_pdfs.py --large OUT [--pages N] [--page-kb K]
                                       one big file: N pages, each with K kB of image data
    make_test_pdfs.py --manual OUT [--pages N] [--links L]
                                       a manual's shape: N text pages with L links each, the
                                       small objects packed in object streams by qpdf

The output is the same on every run (fixed /ID, fixed pseudo-random data).
"""
import argparse
import os
import random
import subprocess
import sys
import zlib

FIXED_ID = b"<5665_6c6d_6f72_6154_6573_7444_6174_6131><5665_6c6d_6f72_6154_6573_7444_6174_6131>".replace(b"_", b"")


class Writer:
    """Numbered objects, written in order with a classic cross-reference table."""

    def __init__(self, version=b"1.7"):
        self.objects = {}
        self.version = version

    def add(self, body, number=None):
        number = number or (max(self.objects, default=0) + 1)
        self.objects[number] = body if isinstance(body, bytes) else body.encode("latin-1")
        return number

    def stream(self, dict_text, data, number=None):
        return self.add(b"<< " + dict_text.encode() + b" /Length %d >>\nstream\n" % len(data)
                        + data + b"\nendstream", number)

    def body(self):
        out = bytearray(b"%PDF-" + self.version + b"\n%\xe2\xe3\xcf\xd3\n")
        offsets = {}
        for n in sorted(self.objects):
            offsets[n] = len(out)
            out += b"%d 0 obj\n" % n + self.objects[n] + b"\nendobj\n"
        return out, offsets

    def classic(self, root, info=None, shift=0, extra_trailer=b""):
        out, offsets = self.body()
        size = max(self.objects) + 1
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % size
        for n in range(1, size):
            if n in offsets:
                out += b"%010d 00000 n \n" % (offsets[n] + shift)
            else:
                out += b"0000000000 00000 f \n"
        out += b"trailer\n<< /Size %d /Root %d 0 R" % (size, root)
        if info:
            out += b" /Info %d 0 R" % info
        out += b" /ID [" + FIXED_ID + b"]" + extra_trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
        return bytes(out)


def text_page_content(lines):
    ops = ["BT /F1 14 Tf 72 720 Td 18 TL"]
    for line in lines:
        ops.append("(%s) Tj T*" % line)
    ops.append("ET")
    return "\n".join(ops).encode()


def simple_document(w, pages=2, page_extra="", mediabox="[0 0 595 842]", annots_indirect=False):
    """Catalog 1, page tree 2, font 3, info 4, pages from 5."""
    w.add("<< /Type /Catalog /Pages 2 0 R >>", 1)
    w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", 3)
    w.add("<< /Title (Velmora test document) /Producer (make_test_pdfs) >>", 4)
    kids = []
    for i in range(pages):
        content = w.stream("", text_page_content(["Velmora test", "Page %d of %d" % (i + 1, pages)]))
        annots = ""
        if annots_indirect:
            annots = " /Annots %d 0 R" % w.add("[ ]")
        page = w.add("<< /Type /Page /Parent 2 0 R /MediaBox %s /Resources << /Font << /F1 3 0 R >> >>"
                     " /Contents %d 0 R%s%s >>" % (mediabox, content, page_extra, annots))
        kids.append(page)
    w.add("<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % k for k in kids), len(kids)), 2)
    return kids


def classic():
    w = Writer()
    simple_document(w)
    return w.classic(1, 4)


def rotated():
    w = Writer()
    simple_document(w, pages=1, page_extra=" /Rotate 90")
    return w.classic(1, 4)


def offset_mediabox():
    w = Writer()
    simple_document(w, pages=1, mediabox="[100 200 712 992]")
    return w.classic(1, 4)


def broken_xref():
    # Every offset in the table points 7 bytes too far: readers must rebuild the table.
    w = Writer()
    simple_document(w)
    return w.classic(1, 4, shift=7)


def form_with_kids():
    # A parent field "Odobrenja" with an empty signature field "Sef" and a filled one
    # "Direktor" under /Kids, a text field; /Fields and the page's /Annots are indirect arrays.
    w = Writer()
    kids = simple_document(w, pages=1, annots_indirect=True)
    page = kids[0]
    parent = 20
    sef = w.add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sef) /Parent %d 0 R /F 4 /P %d 0 R"
                " /Rect [72 100 272 160] >>" % (parent, page), 21)
    sigdict = w.add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached"
                    " /ByteRange [0 0 0 0] /Contents <00> >>", 22)
    direktor = w.add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (Direktor) /Parent %d 0 R /V %d 0 R"
                     " /F 4 /P %d 0 R /Rect [300 100 500 160] >>" % (parent, sigdict, page), 23)
    w.add("<< /T (Odobrenja) /Kids [%d 0 R %d 0 R] >>" % (sef, direktor), parent)
    text = w.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (Ime) /V (Marko) /F 4 /P %d 0 R"
                 " /Rect [72 600 272 620] >>" % page, 24)
    fields = w.add("[%d 0 R %d 0 R]" % (parent, text), 25)
    w.add("<< /Fields %d 0 R /DA (/Helv 0 Tf 0 g) >>" % fields, 26)
    w.objects[1] = b"<< /Type /Catalog /Pages 2 0 R /AcroForm 26 0 R >>"
    annots = [n for n, b in w.objects.items() if b == b"[ ]"][0]
    w.objects[annots] = b"[%d 0 R %d 0 R %d 0 R]" % (sef, direktor, text)
    return w.classic(1, 4)


def docmdp(permission):
    # A certified document (the certification signature itself is a stand-in).
    w = Writer()
    simple_document(w, pages=1)
    sig = w.add("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached"
                " /ByteRange [0 0 0 0] /Contents <00> /Reference [<< /Type /SigRef"
                " /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P %d"
                " /V /1.2 >> >>] >>" % permission, 30)
    w.objects[1] = b"<< /Type /Catalog /Pages 2 0 R /Perms << /DocMDP %d 0 R >> >>" % sig
    return w.classic(1, 4)


def hybrid():
    # A hybrid-reference file: the classic table lists the ordinary objects, the trailer's
    # /XRefStm points at a cross-reference stream that also lists the font and the info
    # dictionary, which live in an object stream.
    w = Writer(b"1.5")
    simple_document(w)
    font = w.objects.pop(3)
    info = w.objects.pop(4)
    header = b"3 0 4 %d " % (len(font) + 1)
    header = header.ljust(16)
    objstm_data = header + font + b"\n" + info
    objstm = w.stream("/Type /ObjStm /N 2 /First %d" % len(header), objstm_data, 10)
    out, offsets = w.body()
    size = 12
    xrefstm_at = len(out)
    rows = b""
    for n, (t, f1, f2) in {3: (2, objstm, 0), 4: (2, objstm, 1), 11: (1, xrefstm_at, 0)}.items():
        rows += bytes([t]) + f1.to_bytes(4, "big") + f2.to_bytes(2, "big")
    out += (b"11 0 obj\n<< /Type /XRef /Size %d /W [1 4 2] /Index [3 2 11 1] /Length %d >>\nstream\n"
            % (size, len(rows)) + rows + b"\nendstream\nendobj\n")
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for n in range(1, size):
        if n in offsets:
            out += b"%010d 00000 n \n" % offsets[n]
        else:
            out += b"0000000000 00000 f \n"
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Info 4 0 R /ID [" % size + FIXED_ID
            + b"] /XRefStm %d >>\nstartxref\n%d\n%%%%EOF\n" % (xrefstm_at, xref))
    return bytes(out)


def large(path, pages, page_kb):
    """Pages with an incompressible image each, written straight to the file."""
    rng = random.Random(1)
    page_numbers = [5 + 3 * i for i in range(pages)]
    offsets = {}
    with open(path, "wb") as f:
        pos = 0

        def put(n, data):
            nonlocal pos
            offsets[n] = pos
            chunk = b"%d 0 obj\n" % n + data + b"\nendobj\n"
            f.write(chunk)
            pos += len(chunk)

        head = b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"
        f.write(head)
        pos = len(head)
        put(1, b"<< /Type /Catalog /Pages 2 0 R >>")
        kids = " ".join("%d 0 R" % n for n in page_numbers)
        put(2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids.encode(), pages))
        put(3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        put(4, b"<< /Title (Velmora benchmark document) >>")
        side = int((page_kb * 1024 / 3) ** 0.5)
        for i, page in enumerate(page_numbers):
            image = bytes(rng.getrandbits(8) for _ in range(64)) * (side * side * 3 // 64 + 1)
            image = image[: side * side * 3]
            content = b"q 400 0 0 400 97 300 cm /Im0 Do Q BT /F1 12 Tf 72 72 Td (Page %d) Tj ET" % (i + 1)
            put(page, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font"
                      b" << /F1 3 0 R >> /XObject << /Im0 %d 0 R >> >> /Contents %d 0 R >>" % (page + 1, page + 2))
            put(page + 1, b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB"
                          b" /BitsPerComponent 8 /Length %d >>\nstream\n" % (side, side, len(image))
                + image + b"\nendstream")
            put(page + 2, b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream")
        size = max(offsets) + 1
        xref = pos
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % size)
        for n in range(1, size):
            f.write(b"%010d 00000 n \n" % offsets[n] if n in offsets else b"0000000000 00000 f \n")
        f.write(b"trailer\n<< /Size %d /Root 1 0 R /Info 4 0 R /ID [" % size + FIXED_ID
                + b"] >>\nstartxref\n%d\n%%%%EOF\n" % xref)


def manual(path, pages, links):
    """Many small objects: text pages, each with link annotations to other pages, an outline
    entry per page; qpdf then packs everything but the streams into object streams."""
    rng = random.Random(2)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(4000)]
    w = Writer()
    w.add("<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>", 1)
    w.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", 4)
    first = 5
    per_page = 3 + links  # page, content, outline item, links
    page_numbers = [first + per_page * i for i in range(pages)]
    outline_numbers = [n + 2 for n in page_numbers]
    for i, page in enumerate(page_numbers):
        lines = [b" ".join(rng.choice(words) for _ in range(14)) for _ in range(130)]
        text = b"BT /F1 9 Tf 11 TL 50 790 Td " + b"".join(b"(" + line + b") ' " for line in lines) + b"ET"
        data = zlib.compress(text, 6)
        annots = []
        for k in range(links):
            n = page + 3 + k
            target = page_numbers[rng.randrange(pages)]
            y = 780 - 11 * (k % 70)
            w.add("<< /Type /Annot /Subtype /Link /Rect [50 %d 300 %d] /Border [0 0 0] "
                  "/Dest [%d 0 R /XYZ 0 842 0] >>" % (y, y + 10, target), n)
            annots.append("%d 0 R" % n)
        w.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >>"
              " /Contents %d 0 R /Annots [%s] >>" % (page + 1, " ".join(annots)), page)
        w.stream("/Filter /FlateDecode", data, page + 1)
        outline = outline_numbers[i]
        links_text = ""
        if i > 0:
            links_text += " /Prev %d 0 R" % outline_numbers[i - 1]
        if i + 1 < pages:
            links_text += " /Next %d 0 R" % outline_numbers[i + 1]
        w.add("<< /Title (Poglavlje %d) /Parent 3 0 R /Dest [%d 0 R /Fit]%s >>" % (i + 1, page, links_text),
              outline)
    w.add("<< /Type /Pages /Kids [%s] /Count %d >>"
          % (" ".join("%d 0 R" % n for n in page_numbers), pages), 2)
    w.add("<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>"
          % (outline_numbers[0], outline_numbers[-1], pages), 3)
    plain = path + ".plain"
    with open(plain, "wb") as f:
        f.write(w.classic(1))
    qpdf("--deterministic-id", "--object-streams=generate", plain, path)
    os.remove(plain)


def qpdf(*args):
    subprocess.run(["qpdf", *args], check=True)


def small(folder):
    os.makedirs(folder, exist_ok=True)
    own = {
        "classic.pdf": classic(),
        "rotated.pdf": rotated(),
        "offset_mediabox.pdf": offset_mediabox(),
        "broken_xref.pdf": broken_xref(),
        "form_kids.pdf": form_with_kids(),
        "hybrid.pdf": hybrid(),
        "docmdp_p1.pdf": docmdp(1),
        "docmdp_p2.pdf": docmdp(2),
    }
    for name, data in own.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    c = os.path.join(folder, "classic.pdf")
    qpdf("--deterministic-id", "--object-streams=generate", c, os.path.join(folder, "xref_stream.pdf"))
    qpdf("--static-id", "--encrypt", "", "vlasnik", "256", "--", c,
         os.path.join(folder, "encrypted.pdf"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dir", nargs="?")
    parser.add_argument("--large")
    parser.add_argument("--pages", type=int, default=1000)
    parser.add_argument("--page-kb", type=int, default=100)
    parser.add_argument("--manual")
    parser.add_argument("--links", type=int, default=40)
    a = parser.parse_args()
    if a.manual:
        manual(a.manual, a.pages, a.links)
    elif a.large:
        large(a.large, a.pages, a.page_kb)
    elif a.dir:
        small(a.dir)
    else:
        parser.error("DIR, --large OUT or --manual OUT")


if __name__ == "__main__":
    sys.exit(main())
