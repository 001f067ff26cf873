// The values of a Qt Designer file's <property> elements (and of the item and attribute
// elements shaped like them), converted to what the target object's property takes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QIcon>
#include <QMetaEnum>
#include <QString>
#include <QVariant>
#include <optional>

#include "base/ui_document.h"

struct QMetaObject;

struct UiValueContext {
  QDir working_dir;                // where relative pixmap and icon paths resolve
  QByteArray translation_context;  // the form's <class>, the context of its translated texts
};

// The value of a property element for an object of the class `meta`; an invalid QVariant
// when it cannot be read (an enum or set for a property the class lacks, an unknown key, an
// unsupported type), which the caller skips as it would an unknown property.
QVariant ui_property_value(const UiElement& property, const QMetaObject* meta,
                           const UiValueContext& context);

// The value element inside a property, attribute or item element (its only child element).
const UiElement* ui_value_element(const UiElement& property);

// A <string> element's text, translated in the form's context unless it says notr="true".
QString ui_text(const UiElement& string_element, const UiValueContext& context);

// An <iconset> or <pixmap> element as an icon; paths are relative to the form's folder.
QIcon ui_icon(const UiElement& value, const UiValueContext& context);

// An integer of the file, checked: nothing when the text is not a number.
std::optional<int> ui_number(const QString& text);

// The value of an enum key, written bare or with its scope ("Qt::Vertical", "Vertical").
std::optional<int> ui_enum_value(const QMetaEnum& meta_enum, const QString& key);
