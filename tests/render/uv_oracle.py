#!/usr/bin/python3
"""UV matrix of one texture stage, computed apart from the engine with numpy.

Each input line holds: effect across down flip_time manual_frame sx sy speed_x speed_y base_x
base_y ang_speed ang_offset pivot_x pivot_y scale_freq_x scale_freq_y scale_amp_x scale_amp_y
shift_freq_x shift_freq_y shift_amp_x shift_amp_y rot_ang rot_freq t. Each output line holds
m00 m11 m20 m21 m01 m10 of the product of the animation steps' matrices (row vectors).
Effects: 0 none, 6 flip book, 7 manual flip book.
"""
import math
import sys

import numpy as np


def scale(x, y):
    return np.array([[x, 0, 0], [0, y, 0], [0, 0, 1]], dtype=np.float64)


def translate(x, y):
    return np.array([[1, 0, 0], [0, 1, 0], [x, y, 1]], dtype=np.float64)


def scroll(t, speed):
    return 0.0 if speed == 0 else math.fmod(math.fmod(t, 1.0 / speed) * speed, 1.0)


def stage_matrix(v):
    (effect, across, down, flip_time, manual, sx, sy, vx, vy, bx, by, ang_speed, ang_offset, px, py,
     wsfx, wsfy, wsax, wsay, whfx, whfy, whax, whay, rot_ang, rot_freq, t) = v
    across, down = max(int(across), 1), max(int(down), 1)
    m = np.identity(3)
    if effect in (6, 7):
        if effect == 6:
            frame = 0 if flip_time <= 0 else math.floor(math.fmod(t, flip_time) * (across * down / flip_time))
        else:
            frame = int(manual)
        m = scale(sx / across, sy / down)
        m[2, 0] = math.fmod((frame % across) / across, 1.0)
        m[2, 1] = math.fmod((frame // across) / down, 1.0)
    if wsax != 0 or wsay != 0:
        kx, ky = 1 + math.sin(t * wsfx) * wsax, 1 + math.sin(t * wsfy) * wsay
        m = m @ scale(kx, ky) @ translate((1 - kx) * px, (1 - ky) * py)
    if rot_ang != 0 or ang_offset != 0 or ang_speed != 0:
        a = math.radians(math.sin(t * rot_freq) * rot_ang + 1 + t * ang_speed + ang_offset)
        rotate = np.array([[math.cos(a), math.sin(a), 0], [-math.sin(a), math.cos(a), 0], [0, 0, 1]])
        m = m @ translate(-px, -py) @ rotate @ translate(px, py)
    if whax != 0 or whay != 0:
        m = m @ translate(math.sin(t * whfx) * whax, math.sin(t * whfy) * whay)
    if not (vx == 0 and vy == 0 and sx == 1 and sy == 1 and bx == 0 and by == 0):
        m = m @ scale(sx, sy) @ translate(bx + scroll(t, vx), by + scroll(t, vy))
    return m


for line in sys.stdin:
    if line.strip():
        m = stage_matrix([float(x) for x in line.split()])
        print("%.9f %.9f %.9f %.9f %.9f %.9f" % (m[0, 0], m[1, 1], m[2, 0], m[2, 1], m[0, 1], m[1, 0]))
