/*
 * Turns the value elements of a form's parsed tree into QVariants, choosing the conversion by the
 * name of the value element. The target's meta-object is consulted only where the text alone
 * cannot settle the value: enums, sets and key sequences. Small readers for colours, fonts,
 * brushes and the like build compound values out of child elements. They are lenient, so a missing
 * or unreadable number counts as 0, whereas an enum key that cannot be resolved yields nothing and
 * leaves the fallback to whoever asked. No state is kept between calls; the folder and the
 * translation context arrive with each one.
 */
#include "base/ui_values.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QKeySequence>
#include <QLocale>
#include <QMetaObject>
#include <QMetaProperty>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QSizePolicy>
#include <QStringList>
#include <QTime>
#include <QUrl>

namespace {

// A missing child gives an empty text, and toInt turns that or any non-number into 0, so callers
// cannot tell "absent" from "0". Where the difference matters they test child() first, as font_of
// does.
int number_of(const UiElement& element, const char* child_name) {
  return element.child_text(child_name).trimmed().toInt();
}

double real_of(const UiElement& element, const char* child_name) {
  return element.child_text(child_name).trimmed().toDouble();
}

// Only the exact lower-case word counts; "True" and "1" are false.
bool is_true(const QString& text) { return text.trimmed() == QLatin1String("true"); }

// A key of Designer's enums may be scoped by its class or namespace; the value comes from the
// enumerator alone.
QString without_scope(const QString& key) {
  // Searching from the end drops nested scopes too: in "Qt::Vertical" the last colon is at 3, so
  // the text from 4 on, "Vertical", remains. The dot is tried only when there is no colon.
  qsizetype at = key.lastIndexOf(u':');
  if (at < 0) at = key.lastIndexOf(u'.');
  return at < 0 ? key.trimmed() : key.mid(at + 1).trimmed();
}

// Works only for enums registered with Qt's meta-object system, because the key is looked up
// there.
template <typename Enum>
std::optional<Enum> enum_of(const QString& key) {
  if (const auto v = ui_enum_value(QMetaEnum::fromType<Enum>(), key)) return static_cast<Enum>(*v);
  return std::nullopt;
}

// Channels are child elements but alpha is an attribute; without it the colour stays opaque.
QColor color_of(const UiElement& color) {
  QColor c(number_of(color, "red"), number_of(color, "green"), number_of(color, "blue"));
  if (color.has_attribute("alpha")) c.setAlpha(color.attribute("alpha").toInt());
  return c;
}

// Solid and pattern brushes of one colour; gradients and textures are drawn as the colour.
QBrush brush_of(const UiElement& brush) {
  const UiElement* color = brush.child("color");
  const QColor c = color != nullptr ? color_of(*color) : QColor();
  const auto style = enum_of<Qt::BrushStyle>(brush.attribute("brushstyle"));
  return QBrush(c, style.value_or(Qt::SolidPattern));
}

// Only the roles named in the file are set, group by group. The others stay unset in the palette,
// so the widget goes on inheriting them from its parent or the application. A role with an unknown
// name or without a brush is skipped and the rest still apply.
QPalette palette_of(const UiElement& palette_element) {
  QPalette palette;
  const std::pair<const char*, QPalette::ColorGroup> groups[] = {{"active", QPalette::Active},
                                                                 {"inactive", QPalette::Inactive},
                                                                 {"disabled", QPalette::Disabled}};
  for (const auto& [name, group] : groups) {
    const UiElement* g = palette_element.child(name);
    if (g == nullptr) continue;
    for (const UiElement* role_element : g->children_named("colorrole")) {
      const auto role = enum_of<QPalette::ColorRole>(role_element->attribute("role"));
      const UiElement* brush = role_element->child("brush");
      if (role && brush != nullptr) palette.setBrush(group, *role, brush_of(*brush));
    }
  }
  palette.setCurrentColorGroup(QPalette::Active);
  return palette;
}

// Each setter marks its attribute as explicitly chosen, and unmarked ones are inherited from the
// parent widget's font. That is why every element is checked for presence first: setting bold to
// false for a missing element would override a bold parent. Point sizes of 0 or less are left out
// because QFont rejects them.
QFont font_of(const UiElement& font) {
  QFont f;
  if (const QString family = font.child_text("family"); !family.isEmpty()) f.setFamily(family);
  if (font.child("pointsize") != nullptr && number_of(font, "pointsize") > 0)
    f.setPointSize(number_of(font, "pointsize"));
  if (font.child("italic") != nullptr) f.setItalic(is_true(font.child_text("italic")));
  if (font.child("bold") != nullptr) f.setBold(is_true(font.child_text("bold")));
  if (font.child("underline") != nullptr) f.setUnderline(is_true(font.child_text("underline")));
  if (font.child("strikeout") != nullptr) f.setStrikeOut(is_true(font.child_text("strikeout")));
  if (font.child("kerning") != nullptr) f.setKerning(is_true(font.child_text("kerning")));
  if (font.child("antialiasing") != nullptr)
    f.setStyleStrategy(is_true(font.child_text("antialiasing")) ? QFont::PreferDefault
                                                                : QFont::NoAntialias);
  // Comes after antialiasing because both write the same style strategy; the explicit one wins
  // when its key is known.
  if (font.child("stylestrategy") != nullptr)
    if (const auto s = enum_of<QFont::StyleStrategy>(font.child_text("stylestrategy")))
      f.setStyleStrategy(*s);
  return f;
}

// Starts from QSizePolicy's default of Fixed in both directions, which stays where the file gives
// no readable policy. When both spellings are present, the numeric element wins over the
// attribute.
QSizePolicy size_policy_of(const UiElement& element) {
  QSizePolicy policy;
  policy.setHorizontalStretch(number_of(element, "horstretch"));
  policy.setVerticalStretch(number_of(element, "verstretch"));
  // The numeric elements are an older spelling of the attributes.
  if (element.child("hsizetype") != nullptr)
    policy.setHorizontalPolicy(static_cast<QSizePolicy::Policy>(number_of(element, "hsizetype")));
  else if (const auto p = enum_of<QSizePolicy::Policy>(element.attribute("hsizetype")))
    policy.setHorizontalPolicy(*p);
  if (element.child("vsizetype") != nullptr)
    policy.setVerticalPolicy(static_cast<QSizePolicy::Policy>(number_of(element, "vsizetype")));
  else if (const auto p = enum_of<QSizePolicy::Policy>(element.attribute("vsizetype")))
    policy.setVerticalPolicy(*p);
  return policy;
}

// An absolute path in the file is kept as it is. Whether the file exists is not checked here.
QString resource_path(const QString& text, const UiValueContext& context) {
  return QFileInfo(context.working_dir, text.trimmed()).absoluteFilePath();
}

// The key is resolved against the enumerator of the property itself, and the result is a plain
// int, which setProperty accepts for enums. A property that is not an enum has an invalid
// enumerator and so yields an invalid QVariant. The Line case compares the exact class name, so
// subclasses of QFrame do not take it.
QVariant enum_property(const UiElement& property, const UiElement& value, const QMetaObject* meta) {
  const QByteArray name = property.attribute("name").toUtf8();
  const QString key = without_scope(value.text);
  const int index = meta->indexOfProperty(name);
  if (index < 0) {
    // Designer's Line is a QFrame; its orientation chooses the frame's shape.
    if (qstrcmp(meta->className(), "QFrame") == 0 && name == "orientation")
      return QVariant(key == QLatin1String("Horizontal") ? QFrame::HLine : QFrame::VLine);
    return {};
  }
  const auto v = ui_enum_value(meta->property(index).enumerator(), key);
  return v ? QVariant(*v) : QVariant();
}

// The text may join several keys with "|", so without_scope must not be used: it would cut
// "Qt::AlignLeft|Qt::AlignTop" down to "AlignTop". keysToValue handles the scopes itself and gives
// 1 | 32 = 33 here. One unknown key fails the whole set.
QVariant set_property(const UiElement& property, const UiElement& value, const QMetaObject* meta) {
  const int index = meta->indexOfProperty(property.attribute("name").toUtf8());
  if (index < 0) return {};
  const QMetaEnum e = meta->property(index).enumerator();
  if (!e.isValid()) return {};
  bool ok = false;
  const int v = e.keysToValue(value.text.trimmed().toUtf8().constData(), &ok);
  return ok ? QVariant(v) : QVariant();
}

}  // namespace

// Unlike number_of, this keeps "0" apart from unreadable text; "1.5" and values beyond the int
// range give nothing.
std::optional<int> ui_number(const QString& text) {
  bool ok = false;
  const int v = text.trimmed().toInt(&ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

// The ok flag decides, not the returned number, because keyToValue reports failure as -1 and an
// enum may hold that value.
std::optional<int> ui_enum_value(const QMetaEnum& meta_enum, const QString& key) {
  if (!meta_enum.isValid()) return std::nullopt;
  bool ok = false;
  const int v = meta_enum.keyToValue(without_scope(key).toUtf8().constData(), &ok);
  return ok ? std::optional<int>(v) : std::nullopt;
}

// Points into the property's own list of children, so it is valid only while that tree is alive
// and unchanged.
const UiElement* ui_value_element(const UiElement& property) {
  return property.children.empty() ? nullptr : &property.children.front();
}

// The comment attribute is the disambiguation and must match the catalogue's entry for the lookup
// to succeed. Without a match, translate returns the source text.
QString ui_text(const UiElement& string_element, const UiValueContext& context) {
  const QString& text = string_element.text;
  if (is_true(string_element.attribute("notr")) || text.isEmpty()) return text;
  return QCoreApplication::translate(context.translation_context.constData(),
                                     text.toUtf8().constData(),
                                     string_element.attribute("comment").toUtf8().constData());
}

// The sources are tried in a fixed order: a pixmap element, a theme name, files for single states,
// then the element's own text. Naming a theme ends the search, so an icon the theme lacks comes
// back empty even if files are listed.
QIcon ui_icon(const UiElement& value, const UiValueContext& context) {
  if (value.name == QLatin1String("pixmap"))
    return QIcon(QPixmap(resource_path(value.text, context)));
  if (const QString theme = value.attribute("theme"); !theme.isEmpty())
    return QIcon::hasThemeIcon(theme) ? QIcon::fromTheme(theme) : QIcon();
  struct IconState {
    const char* element;
    QIcon::Mode mode;
    QIcon::State state;
  };
  static const IconState kStates[] = {
      {"normaloff", QIcon::Normal, QIcon::Off},     {"normalon", QIcon::Normal, QIcon::On},
      {"disabledoff", QIcon::Disabled, QIcon::Off}, {"disabledon", QIcon::Disabled, QIcon::On},
      {"activeoff", QIcon::Active, QIcon::Off},     {"activeon", QIcon::Active, QIcon::On},
      {"selectedoff", QIcon::Selected, QIcon::Off}, {"selectedon", QIcon::Selected, QIcon::On},
  };
  QIcon icon;
  bool any_state = false;
  for (const IconState& s : kStates) {
    if (const UiElement* file = value.child(s.element)) {
      // The empty QSize leaves the size to be taken from the image file.
      icon.addFile(resource_path(file->text, context), QSize(), s.mode, s.state);
      any_state = true;
    }
  }
  // The older form names one file as the element's own text.
  if (!any_state && !value.text.trimmed().isEmpty())
    icon.addFile(resource_path(value.text, context));
  return icon;
}

// An invalid QVariant means "skip this property", but only some failures produce it. Unreadable
// numbers become a valid 0, and an impossible date becomes a valid QVariant holding an invalid
// QDate.
QVariant ui_property_value(const UiElement& property, const QMetaObject* meta,
                           const UiValueContext& context) {
  const UiElement* value = ui_value_element(property);
  if (value == nullptr) return {};
  const QString& kind = value->name;
  const QString& text = value->text;
  const auto is = [&](const char* k) { return kind == QLatin1String(k); };

  if (is("string")) {
    // A key sequence is parsed from the untranslated text, so a catalogue cannot change a
    // shortcut. A property the class lacks falls through to ordinary text.
    const int index = meta->indexOfProperty(property.attribute("name").toUtf8());
    if (index >= 0 && meta->property(index).metaType().id() == QMetaType::QKeySequence)
      return QVariant::fromValue(QKeySequence(text));
    return QVariant(ui_text(*value, context));
  }
  if (is("enum")) return enum_property(property, *value, meta);
  if (is("set")) return set_property(property, *value, meta);
  if (is("bool")) return QVariant(is_true(text));
  if (is("number")) return QVariant(text.trimmed().toInt());
  if (is("uInt")) return QVariant(text.trimmed().toUInt());
  if (is("longLong")) return QVariant(text.trimmed().toLongLong());
  if (is("uLongLong")) return QVariant(text.trimmed().toULongLong());
  if (is("double") || is("float")) return QVariant(text.trimmed().toDouble());
  if (is("cstring")) return QVariant(text.toUtf8());
  if (is("rect"))
    return QVariant(QRect(number_of(*value, "x"), number_of(*value, "y"),
                          number_of(*value, "width"), number_of(*value, "height")));
  if (is("rectf"))
    return QVariant(QRectF(real_of(*value, "x"), real_of(*value, "y"), real_of(*value, "width"),
                           real_of(*value, "height")));
  if (is("size")) return QVariant(QSize(number_of(*value, "width"), number_of(*value, "height")));
  if (is("sizef")) return QVariant(QSizeF(real_of(*value, "width"), real_of(*value, "height")));
  if (is("point")) return QVariant(QPoint(number_of(*value, "x"), number_of(*value, "y")));
  if (is("pointf")) return QVariant(QPointF(real_of(*value, "x"), real_of(*value, "y")));
  if (is("sizepolicy")) return QVariant::fromValue(size_policy_of(*value));
  if (is("font")) return QVariant::fromValue(font_of(*value));
  if (is("cursor"))
    return QVariant::fromValue(QCursor(static_cast<Qt::CursorShape>(text.trimmed().toInt())));
  // Here the shape is given by its key, while "cursor" above holds its number. An unknown key
  // gives the arrow.
  if (is("cursorShape")) {
    const auto shape = enum_of<Qt::CursorShape>(text);
    return QVariant::fromValue(QCursor(shape.value_or(Qt::ArrowCursor)));
  }
  if (is("pixmap")) return QVariant::fromValue(QPixmap(resource_path(text, context)));
  if (is("iconset")) return QVariant::fromValue(ui_icon(*value, context));
  if (is("color")) return QVariant::fromValue(color_of(*value));
  if (is("brush")) return QVariant::fromValue(brush_of(*value));
  if (is("palette")) return QVariant::fromValue(palette_of(*value));
  // The entries are taken as written, without a lookup in the translation catalogue.
  if (is("stringlist")) {
    QStringList list;
    for (const UiElement* s : value->children_named("string")) list << s->text;
    return QVariant(list);
  }
  if (is("url")) {
    const UiElement* s = value->child("string");
    return QVariant(QUrl(s != nullptr ? s->text : QString()));
  }
  // The character is stored as its decimal code: 65 gives "A".
  if (is("char")) return QVariant::fromValue(QChar(number_of(*value, "unicode")));
  if (is("date"))
    return QVariant(
        QDate(number_of(*value, "year"), number_of(*value, "month"), number_of(*value, "day")));
  if (is("time"))
    return QVariant(
        QTime(number_of(*value, "hour"), number_of(*value, "minute"), number_of(*value, "second")));
  // Built without a time zone, so the value is in local time.
  if (is("datetime"))
    return QVariant(QDateTime(
        QDate(number_of(*value, "year"), number_of(*value, "month"), number_of(*value, "day")),
        QTime(number_of(*value, "hour"), number_of(*value, "minute"),
              number_of(*value, "second"))));
  // Language and territory fall back separately, so one unknown key does not discard the other.
  if (is("locale")) {
    const auto language = enum_of<QLocale::Language>(value->attribute("language"));
    const auto territory = enum_of<QLocale::Territory>(value->attribute("country"));
    return QVariant::fromValue(QLocale(language.value_or(QLocale::AnyLanguage),
                                       territory.value_or(QLocale::AnyTerritory)));
  }
  return {};
}
