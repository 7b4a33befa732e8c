#!/usr/bin/env python3
"""Writes the table scenarios of the sky view (tap_rows.sim, focus_buttons.sim,
second_focus.sim, panel_families.sim) from the slot tables below.

skysim has no loops, so a table of cases is written out row by row; the
generated files are committed next to this script. Run it from anywhere:
    python3 tests/scenarios/sky/make_tables.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# Per slot: tag A, tag B, camera A, animation A, camera B, animation B, label.
SLOTS = [
    ("sagi", None, "sagiCam", "sagiAnimator", None, None, "sagitext"),
    ("scor", None, "scorMainCam", "scorAnimator", None, None, "scort"),
    ("ursa", None, "ursaMCam", "ursaAnim", None, None, "ursat"),
    ("leo", None, "leoMCam", "leoAnim", None, None, "leot"),
    ("taurs", None, "taursMCam", "taursAnim", None, None, "taurust"),
    ("cassi", None, "cassopiaMCam", "cassaopiaAnim", None, None, "cassit"),
    ("libra", None, "libraMCam", "libraAnim", None, None, "librat"),
    ("orion", None, "orionMCam", "orionAnim", None, None, "oriont"),
    ("cygnus", None, "cygunsMcam", "cygunsAnimator", None, None, "cygnt"),
    ("corona", None, "CoronaMCam", "coronaAnimator", None, None, "corot"),
    ("hydra", "hydra2", "hydraCam", "hydraAnim", "hydraCam", "hydraAnim", None),
    ("lynx", "lynx2", "lynxCam", "lynxAnim", "lynxCam", "lynxAnim", None),
    ("lacerta", "draco2", None, None, "DracoCam", "DracoAinm", None),
    ("camelopardalis", "camelopardalis2", "camelopardalisCam", "camelopardalisAnim", "camelopardalisCam", "camelopardalisAnim", None),
    ("Aries", "pyxis2", None, None, "pyxisCam", "pyxisAnim", None),
    ("cepheus", "cepheus2", "cephesCam", "cephesAnim", "cephesCam", "cephesAnim", None),
    ("sculptor", "sculptor2", "sculptorCam", "sculptorAnim", "sculptorCam", "sculptorAnim", None),
    ("lepus", "lepus2", "lepusCam", "lepusAnim", "lepusCam", "lepusAnim", None),
    ("hecules", "hecules2", "herculesCam", "herculesAnim", "herculesCam", "herculesAnim", None),
    ("persecus", "persecus2", "persecusCam", "persecusAnim", "persecusCam", "persecusAnim", None),
    ("andromeda", "andromeda2", "andromedaCam", "andromedaAnim", "andromedaCam", "andromedaAnim", None),
    ("Columba", "Columba2", "columbaCam", "columbaAnim", "columbaCam", "columbaAnim", None),
    ("vigro", "vigro2", "vigroCam", "vigroAnim", "vigroCam", "vigroAnim", None),
    ("pisces", "bootes2", "piscesCam", None, "BootesCam", "BootesAinm", None),
    ("aquarius", "monoceros2", None, None, "MonocerosCam", "MonocerosAinm", None),
    ("gemini", "gemini2", "geminiCam", "geminiAnim", "geminiCam", "geminiAnim", None),
    ("canes", "crater2", None, None, "CraterCam", "CraterAnim", None),
    ("pegasus", "auriga2", None, None, "auigaCam", "auigaAnim", None),
    ("capriconus", "cancer2", None, None, "CancerCam", "CancerAnim", None),
    ("horologium", "ophichus2", None, None, "ophichusCam", "ophichusAnim", None),
    ("crux", "crux2", "CruxCam", "CruxAnim", "CruxCam", "CruxAnim", None),
    ("pictor", "ara2", "pictorCam", None, "araCam", "araAnim", None),
]

FIRST = [("m in sagi loop", "m in scor"), ("m in scor loop", "m in scor"), ("m in ursa loop", "m in ursa"),
         ("m in leo loop", "m in leo"), ("m in taurus loop", "m in taurus"), ("m in cassi loop", "m in "),
         ("m in libra loop", "m in libra"), ("m in orion loop", "m in orion"), ("m in cygnus loop", "m in cygnus"),
         ("m in  orona loop", "m in corona")]


def messages(slot):
    if slot < 10:
        return FIRST[slot]
    if slot == 10:
        return ("m in hydra loop", "m in hydra")
    if slot == 11:
        return ("m in lynx loop", "m in lynx")
    if slot in (12, 13):
        return ("m in lacerta loop", "m in lacerta")
    return ("m in Aries loop", "m in lacerta")


SECOND = [("SagiButoonFun", "m in sagi loop", "m in sagi"), ("scorButtonFun", "m in sagi loop", "m in sagi"),
          ("UrsaButtonFun", "m in ursa loop", "m in ursa"), ("LeoButtonFun", "m in leo loop", "m in leo"),
          ("TaursButtonFun", "m in taurus loop", "m in taurus"), ("CassiButtonFun", "m in cassi loop", "m in cassi "),
          ("LibraButtonFun", "m in libra loop", "m in libra"), ("OrionButtonFun", "m in orion loop", "m in orion"),
          ("CygunsButtonFun", "m in cygnus loop", "m in cygnus"), ("CronaButtonFun", "m in  orona loop", "m in corona")]


def q(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def info_button(slot):
    return "InformationButton" if slot == 0 else "info%d" % (slot + 1)


def log_line(loop, closing, first=None):
    lines = ([first] if first else []) + [loop] * 32 + [closing]
    return "expect log == " + " ".join(q(x) for x in lines)


def camera_checks(out, cam, anim, other_cam, other_anim):
    # The row's camera and animation, or, where the row has none, proof that
    # the other tag column's camera and animation stay off.
    if cam:
        out.append("expect active CameraLerp.%s == true" % cam)
    elif other_cam:
        out.append("expect active CameraLerp.%s == false" % other_cam)
    if anim:
        out.append("expect enabled CameraLerp.%s == true" % anim)
    elif other_anim:
        out.append("expect enabled CameraLerp.%s == false" % other_anim)


def sky_checks(out, slot):
    out.append("expect active CameraLerp.constilationsHide[%d] == true" % slot)
    for other in sorted({(slot + 1) % 32, (slot + 31) % 32}):
        out.append("expect active CameraLerp.constilationsHide[%d] == false" % other)


HEADER = "# Generated by make_tables.py from its slot tables; edit the script, not this file.\n"


def tap_rows():
    rows = [(s[0], k, "A") for k, s in enumerate(SLOTS)] + [(s[1], k, "B") for k, s in enumerate(SLOTS) if s[1]]
    assert len(rows) == 54
    out = [HEADER.rstrip(),
           "# Every row of the double-tap table: the slot's sky object is given the",
           "# row's tag, looked at and double-tapped at its screen position. The row's",
           "# slot comes into focus with the row's camera, animation, information",
           "# button and log lines; \"sagi\" (the first row, on a fresh scene) leaves the",
           "# 3D-view button hidden, every other row shows it. Back between rows.",
           "load 1", "frame"]
    for n, (tag, k, col) in enumerate(rows):
        s = SLOTS[k]
        cam, anim = (s[2], s[3]) if col == "A" else (s[4], s[5])
        other_cam, other_anim = (s[4], s[5]) if col == "A" else (s[2], s[3])
        loop, closing = messages(k)
        out.append("")
        out.append("# row %d: %s -> slot %d (tag %s)" % (n, q(tag), k, col))
        out.append("tag CameraLerp.constilationsHide[%d] %s" % (k, q(tag)))
        out.append("look CameraLerp.constilationsHide[%d]" % k)
        out.append("clearlog")
        out.append("touch begin 0 @CameraLerp.constilationsHide[%d] taps=2" % k)
        out.append("frame")
        out.append(log_line(loop, closing, "Double Touch"))
        out.append("touch end 0")
        out.append("frame")
        sky_checks(out, k)
        out.append("expect active CameraLerp.%s == true" % info_button(k))
        out.append("expect active CameraLerp.threeDViewButton == %s" % ("false" if tag == "sagi" else "true"))
        camera_checks(out, cam, anim, other_cam, other_anim)
        out.append("expect enabled CameraLerp.autoRotateScript[%d]:AutoRotate == true" % k)
        out.append("call CameraLerp.Back")
        out.append("frame")
    return out


def focus_buttons():
    out = [HEADER.rstrip(),
           "# C1, c2..c32: the full focus steps of each slot with its tag A columns.",
           "# C1 runs first on a fresh scene and shows the 3D-view button (the",
           "# double tap on \"sagi\" does not). Back between slots.",
           "load 1", "frame"]
    for k, s in enumerate(SLOTS):
        op = "C1" if k == 0 else "c%d" % (k + 1)
        loop, closing = messages(k)
        out.append("")
        out.append("# slot %d" % k)
        out.append("clearlog")
        out.append("call CameraLerp.%s" % op)
        out.append(log_line(loop, closing))
        sky_checks(out, k)
        out.append("expect active CameraLerp.Menupanel == false")
        out.append("expect playing CameraLerp.spaceAudio == false")
        out.append("expect playing CameraLerp.audisource == true")
        if s[6]:
            out.append("expect active CameraLerp.%s == false" % s[6])
        out.append("expect enabled CameraLerp.managerScript:manager == false")
        out.append("expect enabled CameraLerp.zoomscript:PinchZoom == false")
        out.append("expect enabled CameraLerp.autoRotateScript[%d]:AutoRotate == true" % k)
        out.append("expect active CameraLerp.ConstillationPanel == false")
        out.append("expect active CameraLerp.serachButton == false")
        out.append("expect active CameraLerp.BackButton == true")
        out.append("expect active CameraLerp.%s == true" % info_button(k))
        out.append("expect active CameraLerp.threeDViewButton == true")
        out.append("expect active CameraLerp.gyroscopButton == false")
        camera_checks(out, s[2], s[3], s[4], s[5])
        out.append("call CameraLerp.Back")
        out.append("frame")
    return out


def second_focus():
    out = [HEADER.rstrip(),
           "# The second focus operations of slots 0..9: the slot's tag A camera and",
           "# animation, always InformationButton, Lines and Lines2 hidden; the sound,",
           "# the look controller, the pinch zoom, the auto-rotation, the label and",
           "# the 3D-view button stay as they are. Back between slots.",
           "load 1", "frame"]
    for k, (op, loop, closing) in enumerate(SECOND):
        s = SLOTS[k]
        out.append("")
        out.append("# slot %d" % k)
        out.append("clearlog")
        out.append("call CameraLerp.%s" % op)
        out.append(log_line(loop, closing))
        sky_checks(out, k)
        out.append("expect active CameraLerp.Menupanel == false")
        out.append("expect active CameraLerp.ConstillationPanel == false")
        out.append("expect active CameraLerp.serachButton == false")
        out.append("expect active CameraLerp.Lines == false")
        out.append("expect active CameraLerp.Lines2 == false")
        out.append("expect active CameraLerp.BackButton == true")
        out.append("expect active CameraLerp.InformationButton == true")
        if k > 0:
            out.append("expect active CameraLerp.info%d == false" % (k + 1))
        out.append("expect active CameraLerp.gyroscopButton == false")
        out.append("expect active CameraLerp.%s == true" % s[2])
        out.append("expect enabled CameraLerp.%s == true" % s[3])
        out.append("expect playing CameraLerp.spaceAudio == true")
        out.append("expect playing CameraLerp.audisource == false")
        out.append("expect enabled CameraLerp.managerScript:manager == true")
        out.append("expect enabled CameraLerp.zoomscript:PinchZoom == true")
        out.append("expect enabled CameraLerp.autoRotateScript[%d]:AutoRotate == false" % k)
        out.append("expect active CameraLerp.%s == true" % s[6])
        out.append("expect active CameraLerp.threeDViewButton == false")
        out.append("call CameraLerp.Back")
        out.append("frame")
    return out


def panel_families():
    out = [HEADER.rstrip(),
           "# The panel families, slot by slot: open information, open myth, close",
           "# both (BackInformation / BackI<n>); for slots 10..31 also the second",
           "# opening UI<n> and the close bBackI<n> that shows the shared BackButton",
           "# and leaves the slot's own back button hidden.",
           "load 1", "frame"]
    for k in range(32):
        n = k + 1
        panel, myth = ("panle", "myth") if k == 0 else ("p%d" % n, "mp%d" % n)
        back, info = ("BackButton", "InformationButton") if k == 0 else ("b%d" % n, "info%d" % n)
        open_op, myth_op, close_op = ("Information", "MythButton", "BackInformation") if k == 0 else \
            ("I%d" % n, "m%d" % n, "BackI%d" % n)
        out.append("")
        out.append("# slot %d" % k)
        out.append("show CameraLerp.serachButton")
        out.append("show CameraLerp.%s" % back)
        out.append("show CameraLerp.%s" % info)
        out.append("call CameraLerp.%s" % open_op)
        out.append("expect active CameraLerp.%s == true" % panel)
        out.append("expect active CameraLerp.%s == false" % myth)
        out.append("expect active CameraLerp.serachButton == false")
        out.append("expect active CameraLerp.%s == false" % back)
        out.append("expect active CameraLerp.%s == false" % info)
        out.append("call CameraLerp.%s" % myth_op)
        out.append("expect active CameraLerp.%s == true" % myth)
        out.append("expect active CameraLerp.%s == true" % panel)
        out.append("call CameraLerp.%s" % close_op)
        out.append("expect active CameraLerp.%s == false" % panel)
        out.append("expect active CameraLerp.%s == false" % myth)
        out.append("expect active CameraLerp.%s == true" % back)
        out.append("expect active CameraLerp.%s == true" % info)
        out.append("expect active CameraLerp.serachButton == false")
        if k >= 10:
            out.append("hide CameraLerp.BackButton")
            out.append("call CameraLerp.UI%d" % n)
            out.append("expect active CameraLerp.%s == true" % panel)
            out.append("expect active CameraLerp.%s == false" % back)
            out.append("expect active CameraLerp.%s == false" % info)
            out.append("call CameraLerp.m%d" % n)
            out.append("call CameraLerp.bBackI%d" % n)
            out.append("expect active CameraLerp.%s == false" % panel)
            out.append("expect active CameraLerp.%s == false" % myth)
            out.append("expect active CameraLerp.BackButton == true")
            out.append("expect active CameraLerp.%s == false" % back)
            out.append("expect active CameraLerp.%s == true" % info)
    return out


def main():
    for name, fn in (("tap_rows.sim", tap_rows), ("focus_buttons.sim", focus_buttons),
                     ("second_focus.sim", second_focus), ("panel_families.sim", panel_families)):
        with open(os.path.join(HERE, name), "w") as f:
            f.write("\n".join(fn()) + "\n")


if __name__ == "__main__":
    main()
