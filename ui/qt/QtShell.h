/*
 * Hands the address, read as UTF-8, to the desktop and returns whether Qt could pass it on.
 */
#pragma once

#include "platform/Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace kelvara::qt {

class QtShell : public platform::Shell {
 public:
  bool openDocument(const std::string& url) override {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
  }
};

}  // namespace kelvara::qt
