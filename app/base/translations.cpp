#include "base/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "base/resources.h"

namespace {

bool install(QCoreApplication& app, const QString& file, const QString& folder) {
  auto* translator = new QTranslator(&app);
  if (translator->load(file, folder) && QCoreApplication::installTranslator(translator))
    return true;
  delete translator;
  return false;
}

}  // namespace

int install_translations(QCoreApplication& app) {
  // The translator installed last is asked first: Croatian goes in first, as the fallback.
  int installed = 0;
  // Where Qt is not installed system-wide (Windows), its catalogue travels beside the program.
  installed += install(app, QStringLiteral("qtbase_hr"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
               install(app, QStringLiteral("qtbase_hr"), HERE());
  installed += install(app, QStringLiteral("velmora_cnr.qm"), HERE());
  return installed;
}

QLocale montenegrin_locale() {
  return QLocale(QLocale::Serbian, QLocale::LatinScript, QLocale::Montenegro);
}

void use_montenegrin_locale() { QLocale::setDefault(montenegrin_locale()); }
