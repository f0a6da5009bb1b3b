// Watches a window's pixels and prints "paint" once the page has painted its
// first frame, then "cards" once the marketplace's first cards are on screen.
//
//   window-probe <process id>
//
// The window is the mapped top-level window of the process or of one of its
// descendants (GTK marks each one with its process id): started from an
// AppImage, the window belongs to the program its runtime started.
//
// First frame: a spot right of the search field that the program's page and
// the floor page both paint in the page background colour; before that the
// view shows its default white. Cards: the column where the first card's left
// border runs holds the border colour over more pixels than any line of text
// could give (while the catalogue loads, the column is empty). Coordinates
// are the window's. The probe polls every 4 ms, for the floor as for the
// program, so both carry the same load.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct Area {
  int x, y, width, height;
  unsigned long colour;
  int enough;  // pixels of that colour
};

static const int kTolerance = 6;  // a few steps short of full opacity
static const struct Area kFirstFrame = {1100, 150, 4, 4, 0x17130e, 16};
static const struct Area kCards = {225, 240, 20, 460, 0x2e2820, 120};

static unsigned long process_of(Display* display, Window window, Atom pid_atom) {
  Atom type;
  int format;
  unsigned long count = 0, left = 0, pid = 0;
  unsigned char* data = NULL;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left, &data) ==
          Success &&
      data) {
    if (count == 1 && format == 32) pid = *(unsigned long*)data;
    XFree(data);
  }
  return pid;
}

// Whether `pid` is `ancestor` or one of its descendants, by the parent links in /proc.
static int descends_from(unsigned long pid, unsigned long ancestor) {
  for (int depth = 0; pid > 1 && depth < 64; depth++) {
    if (pid == ancestor) return 1;
    char path[64];
    snprintf(path, sizeof path, "/proc/%lu/stat", pid);
    FILE* stat = fopen(path, "r");
    if (!stat) return 0;
    char line[1024];
    const size_t got = fread(line, 1, sizeof line - 1, stat);
    fclose(stat);
    line[got] = '\0';
    // The parent follows the command name, which is in parentheses and may hold spaces.
    const char* close = strrchr(line, ')');
    unsigned long parent = 0;
    if (!close || sscanf(close + 1, " %*c %lu", &parent) != 1) return 0;
    pid = parent;
  }
  return 0;
}

static Window find_mapped_window_of(Display* display, unsigned long pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Window root, up, *children = NULL, found = 0;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count)) return 0;
  for (unsigned int i = 0; i < count && !found; i++) {
    XWindowAttributes attributes;
    if (descends_from(process_of(display, children[i], pid_atom), pid) && XGetWindowAttributes(display, children[i], &attributes) &&
        attributes.map_state == IsViewable)
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

static int close_to(unsigned long pixel, unsigned long want) {
  for (int shift = 0; shift <= 16; shift += 8) {
    int a = (int)((pixel >> shift) & 0xff), b = (int)((want >> shift) & 0xff);
    if (abs(a - b) > kTolerance) return 0;
  }
  return 1;
}

static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;  // the window may be unmapped between query and grab
}

// Whether the area holds enough pixels of its colour; 0 when the window is gone.
static int shows(Display* display, Window window, const struct Area* area) {
  XImage* image =
      XGetImage(display, window, area->x, area->y, (unsigned)area->width, (unsigned)area->height, AllPlanes, ZPixmap);
  if (!image) return 0;
  int matching = 0;
  for (int row = 0; row < area->height; row++)
    for (int column = 0; column < area->width; column++)
      matching += close_to(XGetPixel(image, column, row), area->colour);
  XDestroyImage(image);
  return matching >= area->enough;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Display* display = XOpenDisplay(NULL);
  if (!display) return 1;
  XSetErrorHandler(ignore_errors);
  const struct timespec pause = {0, 4 * 1000 * 1000};
  const struct Area* waiting_for = &kFirstFrame;
  Window window = 0;
  for (;;) {
    if (!window) window = find_mapped_window_of(display, strtoul(argv[1], NULL, 10));
    if (window && shows(display, window, waiting_for)) {
      puts(waiting_for == &kFirstFrame ? "paint" : "cards");
      fflush(stdout);
      if (waiting_for == &kCards) return 0;
      waiting_for = &kCards;
      continue;
    }
    nanosleep(&pause, NULL);
  }
}
