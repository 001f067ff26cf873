#include <QApplication>

#include "mendrel.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Mendrel window;
  window.show();
  return app.exec();
}
