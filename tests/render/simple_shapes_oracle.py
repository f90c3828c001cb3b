# Positions of the round simple-model shapes from their closed formulas, one shape per block:
# a line "name count", then count lines "x y z".
import numpy as np


def cylinder(cone=False):
    j = np.arange(12)
    a = np.radians(30.0 * j)
    bottom = np.stack([0.5 * np.cos(a), np.full(12, -0.5), 0.5 * np.sin(a)], 1)
    top = np.stack([0.5 * np.cos(a), np.full(12, 0.5), 0.5 * np.sin(a)], 1)
    if cone:
        top = np.tile([0.0, 0.5, 0.0], (12, 1))
    return np.vstack([[0, -0.5, 0], bottom, top, [0, 0.5, 0]])

def cylinder_z():
    j = np.arange(18)
    a = np.radians(20.0 * j)
    rings = [np.stack([0.5 * np.cos(a), 0.5 * np.sin(a), np.full(18, z)], 1) for z in (0.5, 0.3, 0.1, -0.1, -0.3, -0.5)]
    return np.vstack([[0, 0, 0.5]] + rings + [[0, 0, -0.5]])

def sphere(hemisphere=False):
    j = np.arange(10)
    a = np.radians(36.0 * j)
    polar = [36.0, 72.0, 108.0, 144.0]
    rings = []
    for p in polar[: 2 if hemisphere else 4]:
        r = 0.5 * np.sin(np.radians(p))
        rings.append(np.stack([-r * np.sin(a), np.full(10, 0.5 * np.cos(np.radians(p))), r * np.cos(a)], 1))
    if hemisphere:
        r = 0.5 * np.sin(np.radians(72.0))
        rings.append(np.stack([-r * np.sin(a), np.zeros(10), r * np.cos(a)], 1))
        return np.vstack([[0, 0.5, 0]] + rings)
    return np.vstack([[0, 0.5, 0]] + rings + [[0, -0.5, 0]])

for name, p in [("cylinder", cylinder()), ("cone", cylinder(True)), ("cylinderZ", cylinder_z()),
                ("sphere", sphere()), ("hemisphere", sphere(True))]:
    print(name, len(p))
    for x, y, z in p:
        print("%.9f %.9f %.9f" % (x, y, z))
