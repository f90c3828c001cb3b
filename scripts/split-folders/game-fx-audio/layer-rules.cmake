# split-folders game: begin
# The game: its families, lowest first, then the rooms of its top level above them all: the
# templates only the top reads, the look (the renderer, its pass and callbacks, the start-up
# screen), the game object (with the class lists, rooms, scene, resources, quadtree and precache),
# the front end and the kernel; the application alone at the top. A family includes only those
# listed before it (it reaches a higher one through an interface of its own, as the weapons reach
# their owner through weapons/WeaponOwner.h, and the top through common/GamePlay.h, GameFront.h and
# GameRoster.h, which those implement); the top's bodies that still call a higher room are the
# open pairs.
check_area_layers(game "common;cinematic;level;destructibles;weapons;characters;spirits;vehicles;cameras;templates;look;play;front"
                  "look>play;play>front" TRUE)
# split-folders game: end
# split-folders fx: begin
# The effects: timed effect lists, keyframed effects, particle emitters, resource emitters, the
# ribbons and mesh decals; the kinds' table on top. No folder includes another.
check_area_layers(fx "effects;keys;particles;emitters;meshes" "" TRUE)
# split-folders fx: end
# split-folders audio-core: begin
# The audio engine's objects: the foundation, sounds and samples, channels, the system over them
# (its entry points, threads and plugins). The sounds' and channels' bodies still reach each other
# and the system.
check_area_layers(audio/core "base;sounds;channels;system"
                  "sounds>channels;sounds>system;channels>system" FALSE)
# split-folders audio-core: end
