# SPDX-License-Identifier: MIT
"""VEK pictures read exactly as the vekshow viewer reads them (libvek).

    import vek
    with open("bild.vek", "rb") as f, vek.Picture(f, name="bild.vek") as picture:
        greys = picture.read_rows(picture.rows)      # 0, 85, 170, 255

    from PIL import Image
    Image.open("bild.vek")                           # mode "L", after import vek

A picture the viewer would not show raises VekError, carrying the viewer's
own message ("BILD.VEK ist kein gültiges VEK-File !") and its exit code.
Importing the module registers the Pillow plug-in where Pillow is there;
register() does it again (as other formats' plug-ins offer).
"""

from vek._vek import (  # noqa: F401
    BAD_FORMAT,
    ERROR_CHANGED,
    ERROR_LIMIT,
    LIBVEK_VERSION,
    NOT_VEK_FILE,
    READ_PAST_END,
    SNIFF_BYTES,
    SNIFF_MARKER,
    SNIFF_MORE,
    SNIFF_NONE,
    SNIFF_PICTURE,
    Picture,
    VekError,
    sniff,
)

__all__ = ["Picture", "VekError", "sniff", "register", "SNIFF_BYTES"]


def register():
    """Registers the Pillow plug-in (done on import when Pillow is there);
    False when Pillow is missing."""
    try:
        from vek import pillow
    except ImportError:
        return False
    pillow.register()
    return True


register()
