// The sections every type-2 AppImage carries, present and zero-filled: tools that
// embed update information or a signature later write into them in place, and
// readers find them empty until then.
extern "C" {
__attribute__((section(".upd_info"), used)) const char korvex_appimage_update_info[1024] = {};
__attribute__((section(".sha256_sig"), used)) const char korvex_appimage_signature[1024] = {};
__attribute__((section(".sig_key"), used)) const char korvex_appimage_signature_key[8192] = {};
}
