#include <QPdfDocument>

#include "mendrel.h"

void Mendrel::open_pdf() {}
void Mendrel::_load_pdf(const QString&) {}
void Mendrel::_close_doc() {}
void Mendrel::render_page() {}
int Mendrel::page_count() const { return 0; }
double Mendrel::_page_height() const { return 0; }
void Mendrel::go_page(int) {}
void Mendrel::goto_page() {}
void Mendrel::set_zoom(double) {}
void Mendrel::on_selection(const QRect&) {}
QRect Mendrel::_pdf_box_to_image_rect() const { return {}; }
