#!/usr/bin/env python3
"""Builds the skinned characters of the sample: the four fighters (one skeleton, one body mesh per
fighter, a shared set of clips) and the two spirit kinds (a floating body with a tail and two
arms). Writes, for tools/content/build.sh to turn into the packed files the game loads through the
skeletal library's own writers (vossik-tool skel convert):

    OUT_XML/<model>/<name>.xsf, .xmf and one .xaf per clip (the skeletal library's XML forms)

and beside the packed files, in OUT_ART/characters/<model>/:

    <model>.cfg    the model definition (skeleton, one animation line per clip, mesh)
    <model>.mat.txt  the materials of the mesh's parts, in part order

Space of the files: z is up, the front is -y, and the engine's right is -x (the library stands
root bones up and mirrors x on loading). Every bone's bind rotation is the identity, so a bone's
bone-space transform is the negated bind position. Rotations are written in the library's
convention, which turns vectors the other way round from the usual one: Rot(axis, a) below gives
the quaternion that turns by a in the usual sense once the library applies it.

    python3 tools/content/make_characters.py OUT_XML OUT_ART
"""
import math
import os
import sys

FIGHTERS = ("spy", "scout", "warden", "tinker")
SPIRITS = ("wisp", "shade")


# --- small vector and quaternion helpers ----------------------------------------------------

def Rot(axis, degrees):
    """The library's quaternion (x, y, z, w) for a turn of degrees about a unit axis."""
    h = -math.radians(degrees) / 2
    s = math.sin(h)
    return (axis[0] * s, axis[1] * s, axis[2] * s, math.cos(h))


def Mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return (aw * bx + ax * bw + ay * bz - az * by, aw * by - ax * bz + ay * bw + az * bx,
            aw * bz + ax * by - ay * bx + az * bw, aw * bw - ax * bx - ay * by - az * bz)


IDENTITY = (0.0, 0.0, 0.0, 1.0)
X, Y, Z = (1, 0, 0), (0, 1, 0), (0, 0, 1)


def Fmt(values):
    return " ".join("%.6g" % (0.0 if abs(v) < 5e-7 else v) for v in values)


# --- skeletons ------------------------------------------------------------------------------

class SKELETON:
    def __init__(self):
        self.bones = []  # (name, parent id, absolute bind position)
        self.ids = {}

    def Add(self, name, parent, position):
        self.ids[name] = len(self.bones)
        self.bones.append((name, self.ids[parent] if parent else -1, position))

    def Relative(self, i):
        name, parent, p = self.bones[i]
        if parent < 0:
            return p
        q = self.bones[parent][2]
        return tuple(a - b for a, b in zip(p, q))

    def Xml(self):
        lines = ['<SKELETON VERSION="1010" NUMBONES="%d">' % len(self.bones)]
        for i, (name, parent, p) in enumerate(self.bones):
            children = [k for k, b in enumerate(self.bones) if b[1] == i]
            lines.append(' <BONE ID="%d" NAME="%s" NUMCHILDS="%d">' % (i, name, len(children)))
            lines.append('  <TRANSLATION>%s</TRANSLATION>' % Fmt(self.Relative(i)))
            lines.append('  <ROTATION>%s</ROTATION>' % Fmt(IDENTITY))
            lines.append('  <LOCALTRANSLATION>%s</LOCALTRANSLATION>' % Fmt(tuple(-v for v in p)))
            lines.append('  <LOCALROTATION>%s</LOCALROTATION>' % Fmt(IDENTITY))
            lines.append('  <PARENTID>%d</PARENTID>' % parent)
            for c in children:
                lines.append('  <CHILDID>%d</CHILDID>' % c)
            lines.append(' </BONE>')
        lines.append('</SKELETON>')
        return "\n".join(lines) + "\n"


def FighterSkeleton():
    s = SKELETON()
    s.Add("root", None, (0, 0, 0))
    s.Add("pelvis", "root", (0, 0, 0.95))
    s.Add("spine", "pelvis", (0, 0, 1.15))
    s.Add("chest", "spine", (0, 0, 1.35))
    s.Add("head", "chest", (0, 0, 1.58))
    for side, x in (("l", 0.23), ("r", -0.23)):
        s.Add("upperarm_" + side, "chest", (x, 0, 1.47))
        s.Add("forearm_" + side, "upperarm_" + side, (x, 0, 1.2))
        s.Add("hand_" + side, "forearm_" + side, (x, 0, 0.95))
    for side, x in (("l", 0.1), ("r", -0.1)):
        s.Add("thigh_" + side, "pelvis", (x, 0, 0.92))
        s.Add("shin_" + side, "thigh_" + side, (x, 0, 0.5))
        s.Add("foot_" + side, "shin_" + side, (x, 0, 0.09))
    return s


def SpiritSkeleton():
    s = SKELETON()
    s.Add("root", None, (0, 0, 0))
    s.Add("core", "root", (0, 0, 1.1))
    s.Add("crown", "core", (0, 0, 1.45))
    s.Add("tail1", "core", (0, 0, 0.85))
    s.Add("tail2", "tail1", (0, 0, 0.6))
    s.Add("tail3", "tail2", (0, 0, 0.38))
    for side, x in (("l", 0.3), ("r", -0.3)):
        s.Add("arm_" + side, "core", (x, 0, 1.2))
        s.Add("claw_" + side, "arm_" + side, (x * 2, 0, 1.1))
    return s


# --- meshes ---------------------------------------------------------------------------------

class SUBMESH:
    def __init__(self):
        self.vertices = []  # (position, normal, uv, [(bone, weight)...])
        self.faces = []

    def Tube(self, rings, sides=10, cap_top=True, cap_bottom=True):
        """A tube through rings of (centre, radius_x, radius_y, v, influences), bottom to top,
        around z; influences are (bone id, weight) lists, at most four, summing to one."""
        base = len(self.vertices)
        for centre, rx, ry, v, influences in rings:
            for k in range(sides + 1):
                a = 2 * math.pi * k / sides
                c, s = math.cos(a), math.sin(a)
                p = (centre[0] + rx * c, centre[1] + ry * s, centre[2])
                n = (c / max(rx, 1e-3), s / max(ry, 1e-3), 0.0)
                length = math.sqrt(n[0] ** 2 + n[1] ** 2)
                self.vertices.append((p, (n[0] / length, n[1] / length, 0.0), (k / sides, v), influences))
        for r in range(len(rings) - 1):
            for k in range(sides):
                a = base + r * (sides + 1) + k
                b, c, d = a + 1, a + sides + 2, a + sides + 1
                self.faces += [(a, b, c), (a, c, d)]
        for cap, ring, normal_z in ((cap_bottom, 0, -1.0), (cap_top, len(rings) - 1, 1.0)):
            if not cap:
                continue
            centre, rx, ry, v, influences = rings[ring]
            middle = len(self.vertices)
            self.vertices.append((centre, (0, 0, normal_z), (0.5, v), influences))
            first = base + ring * (sides + 1)
            for k in range(sides):
                if normal_z > 0:
                    self.faces.append((middle, first + k, first + k + 1))
                else:
                    self.faces.append((middle, first + k + 1, first + k))

    def Blob(self, centre, radii, influences, rings=7, sides=10, v0=0.0, v1=1.0):
        """An ellipsoid on one set of influences."""
        base = len(self.vertices)
        for r in range(rings + 1):
            t = math.pi * r / rings
            for k in range(sides + 1):
                a = 2 * math.pi * k / sides
                d = (math.sin(t) * math.cos(a), math.sin(t) * math.sin(a), -math.cos(t))
                p = tuple(c + rr * dd for c, rr, dd in zip(centre, radii, d))
                n = tuple(dd / rr for dd, rr in zip(d, radii))
                length = math.sqrt(sum(x * x for x in n)) or 1.0
                self.vertices.append((p, tuple(x / length for x in n), (k / sides, v0 + (v1 - v0) * r / rings),
                                      influences))
        for r in range(rings):
            for k in range(sides):
                a = base + r * (sides + 1) + k
                b, c, d = a + 1, a + sides + 2, a + sides + 1
                self.faces += [(a, b, c), (a, c, d)]

    def Xml(self, material):
        lines = [' <SUBMESH NUMVERTICES="%d" NUMFACES="%d" MATERIAL="%d" NUMLODSTEPS="0" NUMSPRINGS="0" '
                 'NUMTEXCOORDS="1">' % (len(self.vertices), len(self.faces), material)]
        for i, (p, n, uv, influences) in enumerate(self.vertices):
            lines.append('  <VERTEX ID="%d" NUMINFLUENCES="%d">' % (i, len(influences)))
            lines.append('   <POS>%s</POS>' % Fmt(p))
            lines.append('   <NORM>%s</NORM>' % Fmt(n))
            lines.append('   <TEXCOORD>%s</TEXCOORD>' % Fmt(uv))
            for bone, weight in influences:
                lines.append('   <INFLUENCE ID="%d">%s</INFLUENCE>' % (bone, Fmt((weight,))))
            lines.append('  </VERTEX>')
        for f in self.faces:
            lines.append('  <FACE VERTEXID="%d %d %d" />' % f)
        lines.append(' </SUBMESH>')
        return lines


def MeshXml(submeshes):
    lines = ['<MESH VERSION="1010" NUMSUBMESH="%d">' % len(submeshes)]
    for i, s in enumerate(submeshes):
        lines += s.Xml(i)
    lines.append('</MESH>')
    return "\n".join(lines) + "\n"


def Limb(sm, skel, upper, lower, child, top, bottom, radius_top, radius_bottom, v0, v1, parent_weight=None):
    """A limb segment from top (on bone upper's joint) to bottom (bone lower's joint): its top ring
    blends with the parent side, the bottom ring half with the child bone, the middle is all its own."""
    b = skel.ids
    rings = []
    steps = 5
    for k in range(steps + 1):
        t = k / steps
        z = top[2] + (bottom[2] - top[2]) * t
        x = top[0] + (bottom[0] - top[0]) * t
        y = top[1] + (bottom[1] - top[1]) * t
        r = radius_top + (radius_bottom - radius_top) * t
        if k == 0 and parent_weight:
            influences = [(b[upper], 0.5)] + [(b[n], w) for n, w in parent_weight]
        elif k == steps and child:
            influences = [(b[lower], 0.5), (b[child], 0.5)]
        else:
            influences = [(b[lower], 1.0)]
        rings.append(((x, y, z), r, r * 0.9, v0 + (v1 - v0) * t, influences))
    sm.Tube(list(reversed(rings)), cap_top=False, cap_bottom=False)


def FighterMesh(skel, build):
    """The suit (part 0) and the head with its visor (part 1). build varies the shoulders."""
    b = skel.ids
    suit, head = SUBMESH(), SUBMESH()
    width = build
    # Torso: hips to shoulders, blended down the spine; the shoulder ring takes up to four bones.
    rings = [
        ((0, 0, 0.85), 0.17 * width, 0.12, 0.0, [(b["pelvis"], 1.0)]),
        ((0, 0, 1.0), 0.18 * width, 0.12, 0.15, [(b["pelvis"], 0.6), (b["spine"], 0.4)]),
        ((0, 0, 1.15), 0.17 * width, 0.12, 0.3, [(b["spine"], 1.0)]),
        ((0, 0, 1.3), 0.2 * width, 0.14, 0.45, [(b["spine"], 0.3), (b["chest"], 0.7)]),
        ((0, 0, 1.45), 0.22 * width, 0.14, 0.6,
         [(b["chest"], 0.7), (b["upperarm_l"], 0.1), (b["upperarm_r"], 0.1), (b["spine"], 0.1)]),
        ((0, 0, 1.52), 0.12, 0.09, 0.7, [(b["chest"], 0.8), (b["head"], 0.2)]),
    ]
    suit.Tube(rings)
    # A pack on the back (the trap's carrier).
    suit.Blob((0, 0.17, 1.25), (0.13 * width, 0.07, 0.16), [(b["chest"], 1.0)], 4, 8, 0.7, 0.85)
    for side in ("l", "r"):
        ua, fa, hd = "upperarm_" + side, "forearm_" + side, "hand_" + side
        th, sh, ft = "thigh_" + side, "shin_" + side, "foot_" + side
        bones = skel.bones
        pos = lambda name: bones[b[name]][2]
        Limb(suit, skel, "chest", ua, fa, pos(ua), pos(fa), 0.07, 0.06, 0.0, 0.3, [("chest", 0.5)])
        Limb(suit, skel, ua, fa, hd, pos(fa), pos(hd), 0.06, 0.05, 0.3, 0.55)
        suit.Blob(tuple(a + d for a, d in zip(pos(hd), (0, 0, -0.06))), (0.05, 0.04, 0.07), [(b[hd], 1.0)], 4, 8,
                  0.55, 0.6)
        Limb(suit, skel, "pelvis", th, sh, pos(th), pos(sh), 0.09, 0.07, 0.0, 0.4, [("pelvis", 0.5)])
        Limb(suit, skel, th, sh, ft, pos(sh), pos(ft), 0.07, 0.055, 0.4, 0.8)
        foot = pos(ft)
        suit.Blob((foot[0], foot[1] - 0.06, 0.05), (0.06, 0.13, 0.05), [(b[ft], 1.0)], 4, 8, 0.8, 0.9)
    # The head, and the visor that shows where the fighter looks (front is -y).
    head.Blob((0, 0, 1.7), (0.11, 0.12, 0.13), [(b["head"], 1.0)], 8, 12)
    head.Blob((0, -0.1, 1.71), (0.08, 0.035, 0.035), [(b["head"], 1.0)], 4, 8)
    return [suit, head]


def SpiritMesh(skel, radius):
    """The veil (part 0): a body tapering into a tail, with two clawed arms; all translucent."""
    b = skel.ids
    veil = SUBMESH()
    r = radius
    rings = [
        ((0, 0, 0.2), 0.02, 0.02, 1.0, [(b["tail3"], 1.0)]),
        ((0, 0, 0.38), 0.12 * r, 0.12 * r, 0.85, [(b["tail3"], 0.6), (b["tail2"], 0.4)]),
        ((0, 0, 0.6), 0.22 * r, 0.22 * r, 0.7, [(b["tail2"], 0.6), (b["tail1"], 0.4)]),
        ((0, 0, 0.85), 0.32 * r, 0.32 * r, 0.5, [(b["tail1"], 0.6), (b["core"], 0.4)]),
        ((0, 0, 1.1), 0.38 * r, 0.38 * r, 0.3, [(b["core"], 1.0)]),
        ((0, 0, 1.35), 0.3 * r, 0.3 * r, 0.15, [(b["core"], 0.5), (b["crown"], 0.5)]),
        ((0, 0, 1.55), 0.12 * r, 0.12 * r, 0.05, [(b["crown"], 1.0)]),
        ((0, 0, 1.62), 0.01, 0.01, 0.0, [(b["crown"], 1.0)]),
    ]
    veil.Tube(rings, sides=12, cap_top=False, cap_bottom=False)
    for side in ("l", "r"):
        arm, claw = skel.bones[b["arm_" + side]][2], skel.bones[b["claw_" + side]][2]
        tip = tuple(c + (c - a) * 0.6 for a, c in zip(arm, claw))
        veil.Tube([((arm[0], 0, arm[2]), 0.09 * r, 0.09 * r, 0.3, [(b["core"], 0.5), (b["arm_" + side], 0.5)]),
                   ((claw[0], 0, claw[2]), 0.06 * r, 0.06 * r, 0.6, [(b["arm_" + side], 0.5), (b["claw_" + side], 0.5)]),
                   ((tip[0], 0, tip[2]), 0.01, 0.01, 0.9, [(b["claw_" + side], 1.0)])], sides=8)
    # Two eyes glowing at the front.
    for x in (0.1, -0.1):
        veil.Blob((x * r, -0.33 * r, 1.2), (0.05, 0.03, 0.05), [(b["core"], 1.0)], 3, 6, 0.0, 0.02)
    return [veil]


# --- clips ----------------------------------------------------------------------------------

class CLIP:
    """Tracks of (time, translation, rotation) keys per bone; a pose function gives each key."""

    def __init__(self, skel, duration, frames, pose, loop=True):
        self.skel, self.duration = skel, duration
        self.tracks = {}
        count = frames + 1 if loop else frames
        for f in range(count):
            t = duration * f / frames if loop else duration * f / (frames - 1)
            phase = f / frames if loop else f / (frames - 1)
            rotations, offsets = pose(phase)
            for i, (name, parent, p) in enumerate(skel.bones):
                rotation = rotations.get(name, IDENTITY)
                translation = tuple(a + d for a, d in zip(skel.Relative(i), offsets.get(name, (0, 0, 0))))
                self.tracks.setdefault(i, []).append((t, translation, rotation))

    def Xml(self):
        lines = ['<ANIMATION VERSION="1010" DURATION="%s" NUMTRACKS="%d">' % (Fmt((self.duration,)), len(self.tracks))]
        for bone, keys in sorted(self.tracks.items()):
            lines.append(' <TRACK BONEID="%d" NUMKEYFRAMES="%d">' % (bone, len(keys)))
            for t, tr, rot in keys:
                lines.append('  <KEYFRAME TIME="%s">' % Fmt((t,)))
                lines.append('   <TRANSLATION>%s</TRANSLATION>' % Fmt(tr))
                lines.append('   <ROTATION>%s</ROTATION>' % Fmt(rot))
                lines.append('  </KEYFRAME>')
            lines.append(' </TRACK>')
        lines.append('</ANIMATION>')
        return "\n".join(lines) + "\n"


def Wave(phase, shift=0.0):
    return math.sin(2 * math.pi * (phase + shift))


def Smooth(x):
    x = min(max(x, 0.0), 1.0)
    return x * x * (3 - 2 * x)


def Gait(stride, knee, arms, lean, bounce, travel):
    """A walking or running cycle: legs and arms swing in opposition, the root moves forward by
    travel metres a cycle (root motion, -y is forward)."""
    def pose(p):
        s = Wave(p)
        c = Wave(p, 0.25)
        r = {
            "thigh_l": Rot(X, stride * s), "thigh_r": Rot(X, -stride * s),
            "shin_l": Rot(X, -knee * max(0.0, -c)), "shin_r": Rot(X, -knee * max(0.0, c)),
            "upperarm_l": Rot(X, -arms * s), "upperarm_r": Rot(X, arms * s),
            "forearm_l": Rot(X, arms * 0.6), "forearm_r": Rot(X, arms * 0.6),
            "spine": Rot(X, lean), "chest": Rot(Z, 6 * s),
        }
        o = {"pelvis": (0, 0, bounce * abs(Wave(p, 0.25))), "root": (0, -travel * p, 0)}
        return r, o
    return pose


def FighterClips(skel):
    def idle(p):
        breath = Wave(p)
        return ({"chest": Rot(X, 2 * breath), "head": Rot(Z, 8 * Wave(p, 0.1)),
                 "upperarm_l": Rot(Y, -6 - 2 * breath), "upperarm_r": Rot(Y, 6 + 2 * breath),
                 "forearm_l": Rot(X, 10), "forearm_r": Rot(X, 10)},
                {"pelvis": (0, 0, -0.01 * (1 + breath))})

    def fire(p):
        # Both hands forward holding the beam's nozzle, a small recoil a cycle.
        kick = 4 * max(0.0, Wave(p))
        return ({"upperarm_l": Rot(X, -75 + kick), "upperarm_r": Rot(X, -80 + kick), "forearm_l": Rot(X, -20),
                 "forearm_r": Rot(X, -10), "spine": Rot(X, 5), "chest": Rot(Z, -10),
                 "thigh_l": Rot(X, -12), "thigh_r": Rot(X, 8), "shin_l": Rot(X, 6)}, {})

    def throw(p):
        # Wind up behind the shoulder, then swing through.
        wind = Smooth(p / 0.45)
        swing = Smooth((p - 0.45) / 0.3)
        angle = 60 * wind - 170 * swing
        return ({"upperarm_r": Rot(X, angle), "forearm_r": Rot(X, -30 * wind + 20 * swing),
                 "chest": Rot(Z, 25 * wind - 40 * swing), "spine": Rot(X, -8 * wind + 15 * swing),
                 "thigh_l": Rot(X, -20 * swing), "upperarm_l": Rot(X, -30 * wind)}, {})

    def hit(p):
        k = math.sin(math.pi * p)
        return ({"spine": Rot(X, -18 * k), "chest": Rot(X, -12 * k), "head": Rot(X, -20 * k),
                 "upperarm_l": Rot(Y, -35 * k), "upperarm_r": Rot(Y, 35 * k)}, {"pelvis": (0, 0.08 * k, -0.03 * k)})

    def death(p):
        # Knees give, the body topples backwards onto the floor.
        k = Smooth(p / 0.5)
        f = Smooth((p - 0.3) / 0.7)
        return ({"shin_l": Rot(X, -70 * k * (1 - f)), "shin_r": Rot(X, -60 * k * (1 - f)),
                 "thigh_l": Rot(X, 40 * k * (1 - f)), "thigh_r": Rot(X, 30 * k * (1 - f)),
                 "pelvis": Rot(X, -85 * f), "head": Rot(X, -20 * f),
                 "upperarm_l": Rot(Y, -60 * f), "upperarm_r": Rot(Y, 60 * f)},
                {"pelvis": (0, 0.35 * f, -0.45 * k - 0.35 * f)})

    def stand_up(p):
        r, o = death(1 - p)
        return r, o

    def kneel(p):
        return ({"thigh_l": Rot(X, 80), "shin_l": Rot(X, -90), "thigh_r": Rot(X, -10), "shin_r": Rot(X, -100),
                 "spine": Rot(X, 20), "upperarm_l": Rot(X, -40 - 10 * Wave(p)), "upperarm_r": Rot(X, -40 + 10 * Wave(p))},
                {"pelvis": (0, 0, -0.45)})

    return {
        "IDLE": CLIP(skel, 2.0, 16, idle),
        "WALK_FRONT": CLIP(skel, 1.0, 16, Gait(28, 40, 22, 4, 0.03, 1.6)),
        "RUN": CLIP(skel, 0.66, 12, Gait(45, 80, 40, 14, 0.06, 3.3)),
        "FIRE": CLIP(skel, 0.5, 8, fire),
        "GRENADE": CLIP(skel, 0.8, 12, throw, loop=False),
        "THROW_TRAP_IN": CLIP(skel, 0.5, 8, throw, loop=False),
        "THROW_TRAP_OUT": CLIP(skel, 0.5, 8, lambda p: throw(0.45 + 0.55 * p), loop=False),
        "REACTION_PH01": CLIP(skel, 0.45, 8, hit, loop=False),
        "DEATH": CLIP(skel, 1.2, 16, death, loop=False),
        "STANDUP": CLIP(skel, 1.0, 12, stand_up, loop=False),
        "REVIVEMATE": CLIP(skel, 1.2, 12, kneel),
    }


def SpiritClips(skel):
    def sway(amount, speed):
        def pose(p):
            w = Wave(p * speed)
            return ({"tail1": Rot(Y, amount * w), "tail2": Rot(Y, amount * 1.3 * Wave(p * speed, 0.15)),
                     "tail3": Rot(Y, amount * 1.6 * Wave(p * speed, 0.3)), "crown": Rot(X, 6 * Wave(p * speed, 0.2)),
                     "arm_l": Rot(Y, -20 - amount * w), "arm_r": Rot(Y, 20 - amount * w),
                     "claw_l": Rot(Y, -15 * Wave(p * speed, 0.1)), "claw_r": Rot(Y, 15 * Wave(p * speed, 0.1))},
                    {"core": (0, 0, 0.08 * Wave(p))})
        return pose

    def struggle(p):
        # Caught in the trap's beam: it writhes and reaches up.
        w = Wave(p * 2)
        return ({"tail1": Rot(X, 25 * w), "tail2": Rot(X, -30 * w), "tail3": Rot(Y, 40 * Wave(p * 2, 0.2)),
                 "arm_l": Rot(Y, -70 + 25 * w), "arm_r": Rot(Y, 70 - 25 * w), "crown": Rot(X, -20 * w),
                 "claw_l": Rot(Y, -40), "claw_r": Rot(Y, 40)}, {"core": (0.05 * w, 0, 0.1 * abs(w))})

    def hit(p):
        k = math.sin(math.pi * p)
        return ({"core": Rot(X, -25 * k), "crown": Rot(X, -20 * k), "arm_l": Rot(Y, -60 * k), "arm_r": Rot(Y, 60 * k)},
                {"core": (0, 0.15 * k, 0)})

    def death(p):
        # It unravels downwards into its tail.
        k = Smooth(p)
        return ({"tail1": Rot(X, 60 * k), "tail2": Rot(X, 60 * k), "tail3": Rot(X, 60 * k), "crown": Rot(X, 50 * k),
                 "arm_l": Rot(Y, -100 * k), "arm_r": Rot(Y, 100 * k)}, {"core": (0, 0, -0.7 * k)})

    return {
        "IDLE": CLIP(skel, 2.4, 16, sway(14, 1)),
        "RUN": CLIP(skel, 1.2, 12, sway(28, 1)),
        "STRUGGLE": CLIP(skel, 1.0, 12, struggle),
        "REACTION_PH01": CLIP(skel, 0.4, 8, hit, loop=False),
        "DEATH": CLIP(skel, 1.0, 12, death, loop=False),
    }


# --- the models -----------------------------------------------------------------------------

def Write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write(text)


def Model(out_xml, out_art, model, skeleton_name, skel, meshes, clips, materials):
    """Writes one model's XML files and its definition; the clips and skeleton may be shared."""
    xml_dir = os.path.join(out_xml, model)
    Write(os.path.join(xml_dir, model + ".xmf"), MeshXml(meshes))
    lines = ["skeleton = ../%s/%s.ksf" % (skeleton_name, skeleton_name)]
    for name in clips:
        lines.append("animation = %s:../%s/%s.kaf" % (name, skeleton_name, name.lower()))
    lines.append("mesh = %s.kmf" % model)
    art_dir = os.path.join(out_art, "characters", model)
    Write(os.path.join(art_dir, model + ".cfg"), "\n".join(lines) + "\n")
    Write(os.path.join(art_dir, model + ".mat.txt"), "\n".join(materials + ["endmats"]) + "\n")


def Shared(out_xml, name, skel, clips):
    xml_dir = os.path.join(out_xml, name)
    Write(os.path.join(xml_dir, name + ".xsf"), skel.Xml())
    for clip, c in clips.items():
        Write(os.path.join(xml_dir, clip.lower() + ".xaf"), c.Xml())


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_characters.py OUT_XML OUT_ART")
    out_xml, out_art = sys.argv[1], sys.argv[2]
    fighter = FighterSkeleton()
    fighter_clips = FighterClips(fighter)
    Shared(out_xml, "fighter", fighter, fighter_clips)
    builds = {"spy": 0.95, "scout": 0.9, "warden": 1.15, "tinker": 1.0}
    for name in FIGHTERS:
        Model(out_xml, out_art, "fighter_" + name, "fighter", fighter, FighterMesh(fighter, builds[name]),
              fighter_clips, ["characters/fighter_" + name, "characters/fighter_head"])
    spirit = SpiritSkeleton()
    spirit_clips = SpiritClips(spirit)
    Shared(out_xml, "spirit", spirit, spirit_clips)
    for name, radius in (("wisp", 0.85), ("shade", 1.3)):
        Model(out_xml, out_art, name, "spirit", spirit, SpiritMesh(spirit, radius), spirit_clips,
              ["characters/spirit_" + name])


if __name__ == "__main__":
    main()
