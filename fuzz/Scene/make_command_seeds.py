#!/usr/bin/python3
"""Writes the seeds of fuzz/corpus/actor_commands: every row of the actor's command table with
plausible argument text, the same rows with no arguments, and typed arguments of every kind.

A seed is the row byte, a mode byte (0: one line of argument text; 0x80: typed arguments, each
a kind byte and its value) and the arguments.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", 'corpus', 'actor_commands')

ROWS = [
    ('Remove', ''), ('IsRemoved', ''), ('SetAnimationTime', '0 run 1.5'), ('PlayAnimation', '0 run 1 2 0.5 3'),
    ('StopAnimation', '0 2'), ('BlendAnimation', '0 walk 0.25 1'), ('GetAnimationLength', '0 run'),
    ('AddAnimation', '0 wave 1'), ('PauseAnimation', '0 0'), ('AttachFx', 'spark "0 1 0" "0 90 0" 0,Hand'),
    ('CreateFx', 'spark 1'), ('CreateTagFx', 'spark Hand 0 4 "1 2 3"'),
    ('SpawnTag', 'Target Hand 0 2 "0 0 1" made'), ('Fade', '1 0 0.5'), ('FadeAnimSpeed', '0 2 1'),
    ('ResetResources', ''), ('Activate', ''), ('IsActive', ''), ('Deactivate', ''), ('SetLight', 'Ambient+x'),
    ('SetSpeed', '3'), ('ActivateResource', '25'), ('DeactivateResource', '-1'), ('Move', '"1 2 3"'),
    ('GetScreenPos', ''), ('Create', 'crate'), ('GetPathPointPos', '1'), ('SetPathPointPos', '7 "1 2 3"'),
    ('ResetPath', ''), ('DistanceTo', 'Target'),
    ('QueueBh2', 'B2FadeIn 1'), ('ClearBh2Queue', ''), ('B2FadeIn', '1'), ('B2FadeOut', '1'),
    ('B2FadeTo', '0.5 1 0'), ('B2FadeToLoop', '0.5 1 0'), ('B2FadeToAndBackLoop', '0.5 1 0'),
    ('B2FadeToSwitch', '0.5 1 0'), ('B2Scale2To', '"2 2" 1 0'), ('B2Scale2ToLoop', '"2 2" 1 0'),
    ('B2Scale2ToAndBackLoop', '"2 2" 1 0'), ('B2Scale2ToSwitch', '"2 2" 1 0'), ('B2Scale3To', '"2 2 2" 1 0'),
    ('B2Rotate2', '90 1 0'), ('B2Rotate2Loop', '90 1 0'), ('B2Rotate2AndBackLoop', '90 1 0'),
    ('B2Rotate2Switch', '90 1 0'), ('B2Rotate3', '"0 90 0" 1 0'), ('B2Rotate2To', '90 1'),
    ('B2Rotate3To', '"0 90 0" 1'), ('B2Die', '1'), ('B2FolllowMaxPath', '1 0'), ('B2LookAtPath', '1'),
    ('B2Move', '"1 0 0" 1 0'), ('B2MoveTo', '"1 0 0" 1'), ('B2MoveToLoop', '"1 0 0" 1'),
    ('B2MoveToAndBackLoop', '"1 0 0" 1'), ('B2MoveToSwitch', '"1 0 0" 1'), ('B2Move3', '"1 0 0" 1 0'),
    ('B2Goto3', '"1 0 0" 1'),
    ('ChangeResourceMaterial', '1 2 red'), ('ResetResourceMaterials', '1'), ('ResetAllMaterials', ''),
    ('ChangeAllMaterials', 'gold'), ('SetMaterialEnabled', '1 cape 0'), ('UseShaderVariation', '1 2'),
    ('ApplyForce', '"0 10 0"'), ('ApplyForceAt', '"0 10 0" "1 0 0"'), ('SetConstraint', 'Target hinge'),
    ('GetActorType', ''), ('AddSoundFx', 'echo'), ('RemoveSoundFx', ''), ('PauseKeyFx', ''), ('PlayKeyFx', ''),
]
assert len(ROWS) == 74

os.makedirs(OUT, exist_ok=True)
count = 0
for index, (name, args) in enumerate(ROWS):
    for label, text in (('args', args), ('none', '')):
        if label == 'none' and not args:
            continue
        with open(os.path.join(OUT, '%02d_%s_%s' % (index, name, label)), 'wb') as f:
            f.write(bytes([index, 0]) + text.encode())
        count += 1

# Typed arguments: kind byte (0 unset, 1 int, 2 float, 3 bool, 4 text, 5 V3, 6 V2, 7 angles, 8 id).
def i32(v): return b'\x01' + struct.pack('<i', v)
def f32(v): return b'\x02' + struct.pack('<f', v)
def text(s): return b'\x04' + bytes([len(s)]) + s.encode()
def v3(x, y, z): return b'\x05' + struct.pack('<fff', x, y, z)

typed = {
    'play_typed': (3, i32(0) + text('run') + b'\x03\x01' + f32(2.0) + f32(0.5) + i32(3)),
    'move_nan': (23, b'\x05' + struct.pack('<fff', float('nan'), 0.0, float('inf'))),
    'move_v2': (23, b'\x06' + struct.pack('<ff', 1.0, 2.0)),
    'attachfx_every_kind': (9, text('spark') + v3(0, 1, 0) + b'\x07' + struct.pack('<fff', 0, 90, 0) + text('0,Hand')),
    'spawntag_empty_name': (12, text('Target') + text('Hand') + i32(0) + i32(0) + v3(0, 0, 0) + text('')),
    'path_index_huge': (27, i32(0x7FFFFFFF) + v3(1, 2, 3)),
    'material_slot_negative': (60, i32(-5) + text("1") + text('red')),
    'distance_id': (29, b'\x08' + struct.pack('<ihh', 1, 2, 1)),
    'unset_args': (5, b'\x00\x00\x00\x00'),
    'too_many': (0, i32(1) * 20),
    'cut_value': (24, b'\x05\x00\x00'),
}
for key, (row, body) in typed.items():
    with open(os.path.join(OUT, 'typed_' + key), 'wb') as f:
        f.write(bytes([row, 0x80]) + body)
    count += 1
print(count)
