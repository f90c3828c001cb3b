#!/usr/bin/env python3
"""Checks an XML skeletal file written by the library against the `vossik-tool skel dump` of
the object it was written from: every number in the XML must read '%g' % v of the value the
dump shows, field by field. Reads the XML with xml.etree only.

    check_xml_against_dump.py FILE.xsf|xaf|xmf|xrf DUMP [FILE DUMP]...

Exit 0 and "ok N numbers" when everything matches; exit 1 with the mismatches otherwise.
"""
import re
import sys
import xml.etree.ElementTree as ET

errors = []
checked = [0]


def g(token):
    return '%g' % float(token)


def same(where, xml_text, dump_tokens):
    xml_tokens = xml_text.split() if xml_text is not None else []
    want = [g(t) for t in dump_tokens]
    checked[0] += len(want)
    if xml_tokens[:len(want)] != want or len(xml_tokens) != len(want):
        errors.append('%s: xml %r, dump gives %r' % (where, xml_tokens, want))


def groups(line):
    """Splits a dump line into plain tokens and parenthesised groups (as lists)."""
    line = re.sub(r'name "(?:[^"\\]|\\.)*"', 'name _', line)
    line = re.sub(r'file "(?:[^"\\]|\\.)*"', 'file _', line)
    out = []
    for m in re.finditer(r'\(([^)]*)\)|(\S+)', line):
        out.append(m.group(1).split() if m.group(1) is not None else m.group(2))
    return out


def after(tokens, key, n=1):
    i = tokens.index(key)
    return tokens[i + 1:i + 1 + n]


def check_skeleton(root, lines):
    bones = root.findall('BONE')
    dump = [groups(l) for l in lines if l.startswith('bone ')]
    if len(bones) != len(dump):
        errors.append('bone count %d vs %d' % (len(bones), len(dump)))
    for b, d in zip(bones, dump):
        where = 'bone ' + d[1]
        same(where + ' translation', b.find('TRANSLATION').text, after(d, 'translation')[0])
        same(where + ' rotation', b.find('ROTATION').text, after(d, 'rotation')[0])
        bs = after(d, 'bonespace', 2)
        same(where + ' local translation', b.find('LOCALTRANSLATION').text, bs[0])
        same(where + ' local rotation', b.find('LOCALROTATION').text, bs[1])
        same(where + ' parent', b.find('PARENTID').text, after(d, 'parent'))
        count = int(after(d, 'children')[0])
        same(where + ' children', ' '.join(c.text for c in b.findall('CHILDID')), after(d, 'children', count + 1)[1:])


def check_animation(root, lines):
    head = groups(lines[0])
    same('duration', root.get('DURATION'), after(head, 'duration'))
    tracks = root.findall('TRACK')
    dump_tracks = []
    for l in lines[1:]:
        t = groups(l)
        if t[0] == 'track':
            dump_tracks.append((t, []))
        elif t[0] == 'keyframe':
            dump_tracks[-1][1].append(t)
    if len(tracks) != len(dump_tracks):
        errors.append('track count %d vs %d' % (len(tracks), len(dump_tracks)))
    for tr, (dt, keys) in zip(tracks, dump_tracks):
        same('track bone', tr.get('BONEID'), after(dt, 'bone'))
        for k, dk in zip(tr.findall('KEYFRAME'), keys):
            same('time', k.get('TIME'), after(dk, 'time'))
            same('key translation', k.find('TRANSLATION').text, after(dk, 'translation')[0])
            same('key rotation', k.find('ROTATION').text, after(dk, 'rotation')[0])


def check_mesh(root, lines):
    subs = root.findall('SUBMESH')
    parsed = []
    for l in lines[1:]:
        t = groups(l)
        if t[0] == 'submesh':
            parsed.append({'head': t, 'vertex': [], 'spring': [], 'face': []})
        else:
            parsed[-1][t[0]].append(t)
    for s, d in zip(subs, parsed):
        h = d['head']
        for attr, key in (('MATERIAL', 'material'), ('NUMVERTICES', 'vertices'), ('NUMFACES', 'faces'),
                          ('NUMLODSTEPS', 'lod'), ('NUMSPRINGS', 'springs'), ('NUMTEXCOORDS', 'texcoordsets')):
            same('submesh ' + attr, s.get(attr), after(h, key))
        for v, dv in zip(s.findall('VERTEX'), d['vertex']):
            where = 'vertex ' + dv[1]
            same(where + ' pos', v.find('POS').text, after(dv, 'position')[0])
            same(where + ' norm', v.find('NORM').text, after(dv, 'normal')[0])
            collapse = after(dv, 'collapse', 2)
            if collapse[0] != '-1':
                same(where + ' collapse', v.find('COLLAPSEID').text + ' ' + v.find('COLLAPSECOUNT').text, collapse)
            tcs = v.findall('TEXCOORD')
            i = dv.index('texcoords') + 1
            for tc in tcs:
                same(where + ' texcoord', tc.text, dv[i])
                i += 1
            n = int(after(dv, 'influences')[0])
            pairs = after(dv, 'influences', n + 1)[1:]
            for inf, pair in zip(v.findall('INFLUENCE'), pairs):
                bone, weight = pair.split(':')
                same(where + ' influence id', inf.get('ID'), [bone])
                same(where + ' influence weight', inf.text, [weight])
            if 'weight' in dv:
                same(where + ' physique', v.find('PHYSIQUE').text, after(dv, 'weight'))
        for sp, ds in zip(s.findall('SPRING'), d['spring']):
            same('spring ids', sp.get('VERTEXID'), after(ds, 'vertices', 2))
            same('spring coef', sp.get('COEF'), after(ds, 'coefficient'))
            same('spring length', sp.get('LENGTH'), after(ds, 'idle'))
        for f, df in zip(s.findall('FACE'), d['face']):
            same('face', f.get('VERTEXID'), df[2:5])


def check_material(root, lines):
    head = groups(lines[0])
    for el, key in (('AMBIENT', 'ambient'), ('DIFFUSE', 'diffuse'), ('SPECULAR', 'specular')):
        same(el, root.find(el).text, after(head, key)[0])
    same('shininess', root.find('SHININESS').text, after(head, 'shininess'))
    maps = root.findall('MAP')
    if len(maps) != int(after(head, 'maps')[0]):
        errors.append('map count')


def main():
    args = sys.argv[1:]
    if not args or len(args) % 2:
        sys.exit(__doc__)
    for xml_file, dump_file in zip(args[::2], args[1::2]):
        root = ET.parse(xml_file).getroot()
        with open(dump_file) as f:
            lines = [l.rstrip('\n') for l in f if l.strip()]
        kind = xml_file[-3:].lower()
        {'xsf': check_skeleton, 'xaf': check_animation, 'xmf': check_mesh, 'xrf': check_material}[kind](root, lines)
    if errors:
        print('\n'.join(errors))
        sys.exit(1)
    print('ok %d numbers' % checked[0])


if __name__ == '__main__':
    main()
