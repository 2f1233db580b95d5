// The window module's stripped bytes in the executable's read-only data, between
// velm_window_module_image and velm_window_module_image_end. VELM_WINDOW_MODULE_IMAGE is the
// stripped module's path (gtk/CMakeLists.txt, which also rebuilds this file when it changes).
__asm__(
    "  .section .rodata.velm_window_module,\"a\",@progbits\n"
    "  .balign 64\n"
    "  .globl velm_window_module_image\n"
    "  .hidden velm_window_module_image\n"
    "velm_window_module_image:\n"
    "  .incbin \"" VELM_WINDOW_MODULE_IMAGE
    "\"\n"
    "  .globl velm_window_module_image_end\n"
    "  .hidden velm_window_module_image_end\n"
    "velm_window_module_image_end:\n"
    "  .previous\n");
