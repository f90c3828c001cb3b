# split-folders gui: begin
# The interface: the input devices, text and fonts, the control base, the control kinds, the
# playable media, the interface itself (layers, cursors, the router, the modal messages, the
# kinds' table). The base reads its layer (the mask it draws with, the top group it leaves) and
# nothing else above it; the kinds' bodies still call the interface (sounds, cursors, the router).
check_area_layers(gui "input;text;base;controls;media;system"
                  "base>system/GuiLayer.h;controls>system" FALSE)
# split-folders gui: end
