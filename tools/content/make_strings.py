#!/usr/bin/env python3
"""Writes the localised strings of the sample content (data/templates/unistrings.qxru): every text
the player reads, once per language the game offers. English is the default language (its text is
shown wherever a language has none of its own); Spanish is the second. A string without its
Spanish text stops the script, so no front-end text stays English in Spanish. The file is UTF-16
(little-endian, with its byte-order mark), the wide form the game reads localised strings from;
its byte form would take every byte for a letter.

    python3 tools/content/make_strings.py OUT.qxru
"""
import sys
from xml.sax.saxutils import escape

# (name, English, Spanish), in the file's order.
STRINGS = [
    ("SAMPLES_BUTTON", "Press", "Pulsar"),
    ("SAMPLES_LABEL", "Sample controls", "Controles de ejemplo"),
    ("SAMPLES_SCORE", "Level cleared", "Nivel superado"),
    ("SAMPLES_PLAY", "Play the demo level", "Jugar el nivel de demostración"),
    ("player_types/cpu", "Rook %d", "Torre %d"),
    ("player_types/player", "Player %d", "Jugador %d"),
    ("MESSAGES_PROFILE_READING", "Reading the profile", "Leyendo el perfil"),
    ("MESSAGES_AUTOKICK", "Idle players leave the game soon", "Los jugadores inactivos saldrán pronto de la partida"),
    ("MESSAGES_DLC_LOADING", "Loading added content", "Cargando contenido adicional"),
    ("MESSAGES_DLC_ERROR", "Added content could not be read", "No se pudo leer el contenido adicional"),
    ("MESSAGES_RESOLUTION", "Keep this resolution?", "¿Mantener esta resolución?"),
    ("MESSAGES_TO_SINGLE_PLAYER", "The other players left: the game goes on for you alone",
     "Los demás jugadores se fueron: la partida sigue solo para ti"),
    ("ingamemsg/disconnect", "%s left the game", "%s ha dejado la partida"),
    ("MESSAGES_DISCONNECTION", "The connection to the game was lost", "Se perdió la conexión con la partida"),
    ("MESSAGES_INPUT_NAME", "Enter your name", "Escribe tu nombre"),
    ("MESSAGES_LEVEL_UNREADABLE", "The level could not be read", "No se pudo leer el nivel"),
    ("MESSAGES_PROFILE_NO_SPACE", "The disk is full: the settings hold until you quit",
     "El disco está lleno: los ajustes valen hasta que salgas"),
    ("MESSAGES_PROFILE_SAVE_ERROR", "The settings could not be saved: they hold until you quit",
     "No se pudieron guardar los ajustes: valen hasta que salgas"),
    ("MESSAGES_OK", "OK", "Aceptar"),
    ("MENU_PLAY", "Play", "Jugar"),
    ("MENU_OPTIONS", "Options", "Opciones"),
    ("MENU_QUIT", "Quit", "Salir"),
    ("MENU_BACK", "Back", "Volver"),
    ("MENU_CONTINUE", "Continue", "Continuar"),
    ("LEVEL_DEMO", "Harbour gate", "Puerta del puerto"),
    ("LEVELS_TITLE", "Choose a level", "Elige un nivel"),
    ("LOADING", "Loading", "Cargando"),
    ("OPTIONS_TITLE", "Options", "Opciones"),
    ("OPTIONS_PREV", "Smaller", "Menor"),
    ("OPTIONS_NEXT", "Larger", "Mayor"),
    ("OPTIONS_APPLY", "Apply", "Aplicar"),
    # The language button names the language it shows, in that language.
    ("OPTIONS_LANGUAGE", "Language: English", "Idioma: español"),
    ("OPTIONS_RESOLUTION", "Resolution", "Resolución"),
    ("OPTIONS_VOLUMES", "Music and effects", "Música y efectos"),
    ("OPTIONS_MUSIC_DOWN", "Music -", "Música -"),
    ("OPTIONS_MUSIC_UP", "Music +", "Música +"),
    ("OPTIONS_EFFECTS_DOWN", "Effects -", "Efectos -"),
    ("OPTIONS_EFFECTS_UP", "Effects +", "Efectos +"),
    ("PAUSE_TITLE", "Paused", "En pausa"),
    ("MENU_JOIN", "Press a key or a button to play", "Pulsa una tecla o un botón para jugar"),
    ("MENU_RESUME", "Resume (R)", "Continuar (R)"),
    ("MENU_LEAVE", "Leave the level (Q)", "Abandonar el nivel (Q)"),
    ("menus/difficulty/easy", "Difficulty: easy (D)", "Dificultad: fácil (D)"),
    ("menus/difficulty/medium", "Difficulty: medium (D)", "Dificultad: normal (D)"),
    ("menus/difficulty/hard", "Difficulty: hard (D)", "Dificultad: difícil (D)"),
    ("MENU_GAMEOVER", "All fighters fell", "Todos los luchadores han caído"),
]


def Object(name, english, spanish):
    if not english or not spanish:
        sys.exit("make_strings.py: %s needs its English and its Spanish text" % name)
    return (' <object type="UNISTRINGSMASTER" name="%s" version="0"><properties>'
            '<p n="LocalizedText" s="english">%s</p><p n="LocalizedText" s="spanish">%s</p></properties></object>\n'
            % (escape(name, {'"': "&quot;"}), escape(english), escape(spanish)))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_strings.py OUT.qxru")
    names = [name for name, _, _ in STRINGS]
    if len(set(names)) != len(names):
        sys.exit("make_strings.py: a string name appears twice")
    text = '<?xml version="1.0" encoding="UTF-16"?>\n<Vossik>\n'
    text += "".join(Object(*row) for row in STRINGS)
    text += "</Vossik>\n"
    with open(sys.argv[1], "wb") as out:
        out.write(b"\xff\xfe" + text.encode("utf-16-le"))


if __name__ == "__main__":
    main()
