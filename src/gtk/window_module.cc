/*
 * Exports the module's entry point, which heap-allocates a GTK front end.
 */
#include "gtk/window_module.h"

#include "gtk/gtk_front_end.h"

extern "C" velm::WindowFrontEnd* VelmCreateWindowFrontEnd(const velm::Settings* settings) {
  return new velm::GtkFrontEnd(settings);
}
