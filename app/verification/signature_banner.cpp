#include "verification/signature_banner.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

SignatureBanner::SignatureBanner(QWidget* parent)
    : QFrame(parent), label_(new QLabel(this)), details_(new QPushButton(this)) {
  setObjectName(QStringLiteral("banner_signatures"));
  label_->setObjectName(QStringLiteral("lbl_banner"));
  label_->setWordWrap(true);
  label_->setTextFormat(Qt::PlainText);
  details_->setObjectName(QStringLiteral("btn_banner_details"));
  details_->setText(QStringLiteral("Detalji potpisa…"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 4, 8, 4);
  row->addWidget(label_, 1);
  row->addWidget(details_);
  connect(details_, &QPushButton::clicked, this, &SignatureBanner::details_requested);
  // The bar keeps its place when hidden and has one height (two lines of text), so that
  // showing, hiding or rewording it never resizes the page area: the page widget keeps exactly
  // the size of the rendered page.
  QFont bold = label_->font();
  bold.setBold(true);
  setFixedHeight(std::max(2 * QFontMetrics(bold).lineSpacing(), details_->sizeHint().height()) +
                 row->contentsMargins().top() + row->contentsMargins().bottom() + 4);
  QSizePolicy policy = sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  setSizePolicy(policy);
  hide();
}

void SignatureBanner::paint_as(const char* background, const char* border, const char* ink) {
  setStyleSheet(QStringLiteral("#banner_signatures{background:%1;border:1px solid %2;"
                               "border-radius:3px} #lbl_banner{color:%3;font-weight:bold}")
                    .arg(QLatin1String(background), QLatin1String(border), QLatin1String(ink)));
}

void SignatureBanner::show_working() {
  working_ = true;
  level_ = DocumentVerdict::Level::None;
  label_->setText(QStringLiteral("Provjeravam potpise…"));
  details_->setEnabled(false);
  paint_as("#F2F2F2", "#C8C8C8", "#505050");
  show();
}

void SignatureBanner::show_verdict(const DocumentVerdict& verdict) {
  working_ = false;
  level_ = verdict.level;
  switch (verdict.level) {
    case DocumentVerdict::Level::None:
      hide_bar();
      return;
    case DocumentVerdict::Level::Valid:
      paint_as("#E3F4E1", "#6DBB63", "#1E5E17");
      break;
    case DocumentVerdict::Level::Indeterminate:
      paint_as("#FFF6D5", "#E0B840", "#6A4D00");
      break;
    case DocumentVerdict::Level::Failed:
      paint_as("#FBE0E0", "#D05050", "#8A1212");
      break;
  }
  label_->setText(verdict.text);
  details_->setEnabled(true);
  show();
}

void SignatureBanner::hide_bar() {
  working_ = false;
  level_ = DocumentVerdict::Level::None;
  label_->clear();
  hide();
}

QString SignatureBanner::text() const { return label_->text(); }
