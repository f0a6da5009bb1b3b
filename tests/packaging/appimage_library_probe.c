/* Reads an AppImage with the AppImage project's own library, as desktop
 * integration tools do: prints its type and payload offset, and with
 * "register" installs its desktop entry and icons into $XDG_DATA_HOME.
 *
 *   appimage_library_probe FILE [register]
 */
#include <appimage/appimage.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: appimage_library_probe FILE [register]\n");
    return 2;
  }
  printf("type %d\n", appimage_get_type(argv[1], false));
  printf("offset %lld\n", (long long)appimage_get_payload_offset(argv[1]));
  if (argc > 2 && strcmp(argv[2], "register") == 0) {
    const int status = appimage_register_in_system(argv[1], false);
    printf("registered %d %d\n", status, appimage_is_registered_in_system(argv[1]) ? 1 : 0);
  }
  return 0;
}
