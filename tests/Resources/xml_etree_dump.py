#!/usr/bin/env python3
# Dumps each XML file given in the form of tests/Resources/XmlDump.h (comments and blank
# texts left out), files separated by a line "=====".
import sys
import xml.etree.ElementTree as ET


def dump(e, out):
    out.append("<" + e.tag + "".join(' %s="%s"' % (k, v) for k, v in e.attrib.items()) + ">")
    if len(e) == 0 and e.text and e.text.strip():
        out.append("T:" + e.text)
    for c in e:
        dump(c, out)
    out.append("</>")


lines = []
for path in sys.argv[1:]:
    dump(ET.parse(path).getroot(), lines)
    lines.append("=====")
sys.stdout.buffer.write(("\n".join(lines) + "\n").encode("utf-8"))
