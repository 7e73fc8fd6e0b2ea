/* Synthetic input for the scripted runs of the program: each argument is
 * one step, carried out through the XTEST extension of the display named
 * by DISPLAY, in order.
 *   move:X,Y          the pointer to screen position X,Y
 *   down:B / up:B     button B pressed / released where the pointer is
 *   click:X,Y         the pointer to X,Y, button 1 pressed and released
 *   drag:X,Y,X2,Y2    button 1 pressed at X,Y, moved in steps, released at X2,Y2
 *   key:COMBO         a key with modifiers held, e.g. key:ctrl+z, key:shift+Right
 *   hold:MODS / free:MODS  modifiers (ctrl, shift, alt) pressed / released
 *   type:TEXT         each character of TEXT typed (printable ASCII)
 *   wait:MS           a pause between steps (the display is synchronised
 *                     after every step anyway)
 * Exits 2 without a display or without the extension, 1 on a bad step. */
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static Display *dpy;

static void pause_ms(int ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (long)(ms % 1000) * 1000000L;
    nanosleep(&ts, NULL);
}

static void sync_display(void) {
    XSync(dpy, False);
    pause_ms(30);
}

static KeySym modifier_sym(const char *name, size_t n) {
    if (n == 4 && !strncmp(name, "ctrl", 4)) return XK_Control_L;
    if (n == 5 && !strncmp(name, "shift", 5)) return XK_Shift_L;
    if (n == 3 && !strncmp(name, "alt", 3)) return XK_Alt_L;
    return NoSymbol;
}

/* Presses (down 1) or releases each modifier of "ctrl+shift"; 0 on a name
 * that is no modifier. */
static int modifiers(const char *list, size_t len, int down) {
    size_t i = 0;
    while (i < len) {
        size_t j = i;
        while (j < len && list[j] != '+') j++;
        KeySym s = modifier_sym(list + i, j - i);
        if (s == NoSymbol) return 0;
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, s), down, 0);
        i = j + 1;
    }
    return 1;
}

static int tap_sym(KeySym s, int shifted) {
    KeyCode c = XKeysymToKeycode(dpy, s);
    if (!c) return 0;
    KeyCode sh = XKeysymToKeycode(dpy, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(dpy, sh, True, 0);
    XTestFakeKeyEvent(dpy, c, True, 0);
    XTestFakeKeyEvent(dpy, c, False, 0);
    if (shifted) XTestFakeKeyEvent(dpy, sh, False, 0);
    return 1;
}

/* A character typed: shifted when the keyboard gives it on the second level
 * of its key. */
static int type_char(char ch) {
    char name[2] = {ch, 0};
    KeySym s = NoSymbol;
    if (ch == ' ') s = XK_space;
    else if (ch == '\n') s = XK_Return;
    else s = XStringToKeysym(name);
    if (s == NoSymbol) s = (KeySym)(unsigned char)ch;
    KeyCode c = XKeysymToKeycode(dpy, s);
    if (!c) return 0;
    int shifted = XkbKeycodeToKeysym(dpy, c, 0, 0) != s;
    return tap_sym(s, shifted);
}

static void move(int x, int y) { XTestFakeMotionEvent(dpy, -1, x, y, 0); }

static int step(const char *a) {
    int x, y, x2, y2, b, ms;
    if (sscanf(a, "move:%d,%d", &x, &y) == 2) {
        move(x, y);
    } else if (sscanf(a, "down:%d", &b) == 1) {
        XTestFakeButtonEvent(dpy, (unsigned)b, True, 0);
    } else if (sscanf(a, "up:%d", &b) == 1) {
        XTestFakeButtonEvent(dpy, (unsigned)b, False, 0);
    } else if (sscanf(a, "click:%d,%d", &x, &y) == 2) {
        move(x, y);
        sync_display();
        XTestFakeButtonEvent(dpy, 1, True, 0);
        sync_display();
        XTestFakeButtonEvent(dpy, 1, False, 0);
    } else if (sscanf(a, "drag:%d,%d,%d,%d", &x, &y, &x2, &y2) == 4) {
        move(x, y);
        sync_display();
        XTestFakeButtonEvent(dpy, 1, True, 0);
        sync_display();
        for (int i = 1; i <= 10; i++) {
            move(x + (x2 - x) * i / 10, y + (y2 - y) * i / 10);
            sync_display();
        }
        XTestFakeButtonEvent(dpy, 1, False, 0);
    } else if (!strncmp(a, "key:", 4)) {
        const char *combo = a + 4;
        const char *plus = strrchr(combo, '+');
        const char *name = plus && plus[1] ? plus + 1 : combo;
        size_t mods = name == combo ? 0 : (size_t)(name - 1 - combo);
        KeySym s = XStringToKeysym(name);
        if (s == NoSymbol) return 0;
        if (mods && !modifiers(combo, mods, True)) return 0;
        sync_display();
        int done = tap_sym(s, 0);
        sync_display();
        if (mods) modifiers(combo, mods, False);
        if (!done) return 0;
    } else if (!strncmp(a, "hold:", 5)) {
        if (!modifiers(a + 5, strlen(a + 5), True)) return 0;
    } else if (!strncmp(a, "free:", 5)) {
        if (!modifiers(a + 5, strlen(a + 5), False)) return 0;
    } else if (!strncmp(a, "type:", 5)) {
        for (const char *p = a + 5; *p; p++) {
            if (!type_char(*p)) return 0;
            sync_display();
        }
    } else if (sscanf(a, "wait:%d", &ms) == 1) {
        pause_ms(ms);
    } else {
        return 0;
    }
    sync_display();
    return 1;
}

int main(int argc, char **argv) {
    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fputs("xdrive: no display\n", stderr);
        return 2;
    }
    int ev, er, maj, min;
    if (!XTestQueryExtension(dpy, &ev, &er, &maj, &min)) {
        fputs("xdrive: the display has no XTEST extension\n", stderr);
        XCloseDisplay(dpy);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        if (!step(argv[i])) {
            fprintf(stderr, "xdrive: cannot do \"%s\"\n", argv[i]);
            XCloseDisplay(dpy);
            return 1;
        }
    }
    XCloseDisplay(dpy);
    return 0;
}
