// TscUpdate: the small program the main program writes beside its settings file and starts
// when the user accepts an update. It says that a newer Tallyscope has been released, shows
// the installed version (版本号 of [基本配置] in 配置.ini beside itself) and opens the maker's
// software page in the browser.
//
// It takes no arguments. The maker's site comes from the environment variable TSC_MAKER_SITE
// ("http://host[:port]"), which the main program sets; without it there is no page to open.
// TSC_UPDATER_SELFTEST=FILE (for the tests) writes what the window shows into FILE once it is
// up, then quits.

#include "shell/inifile.h"
#include "shell/makerpages.h"
#include "web/webaddress.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The settings file is a few lines; a larger one is not ours.
constexpr qint64 kMaxSettingsBytes = 1024 * 1024;

// 版本号 of [基本配置] in 配置.ini in dir; empty when it cannot be read.
QString InstalledVersion(const QString& dir) {
    QFile file(QDir(dir).filePath(QStringLiteral("配置.ini")));
    if (file.size() > kMaxSettingsBytes || !file.open(QIODevice::ReadOnly))
        return QString();
    const auto value = ts::IniValue(file.readAll(), QStringLiteral("基本配置").toUtf8(),
                                    QStringLiteral("版本号").toUtf8());
    return value ? QString::fromUtf8(*value) : QString();
}

// The software page on the maker's site named in the environment; empty when the variable is
// unset or not an http/https site address.
QUrl SoftwarePage() {
    const QString site = qEnvironmentVariable(ts::MakerSiteVariable()).trimmed();
    const QUrl base(site, QUrl::StrictMode);
    if (!ts::IsWebAddress(base) || !base.path().isEmpty() || base.hasQuery() ||
        base.hasFragment() || !base.userInfo().isEmpty())
        return QUrl();
    const QUrl page(site + ts::SoftwarePagePath(), QUrl::StrictMode);
    return ts::IsWebAddress(page) ? page : QUrl();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TscUpdate"));

    const QString version = InstalledVersion(QCoreApplication::applicationDirPath());
    const QUrl page = SoftwarePage();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Tallyscope 更新"));
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QLabel(&window);
    text->setObjectName(QStringLiteral("说明"));
    QStringList lines{QStringLiteral("Tallyscope 有新的版本程序已发布。")};
    lines << (version.isEmpty() ? QStringLiteral("未能读取已安装的版本（配置.ini）。")
                                : QStringLiteral("已安装的版本：%1").arg(version));
    lines << (page.isValid() ? QStringLiteral("请到软件作者网站下载新版本。")
                             : QStringLiteral("没有设置软件作者网站地址，无法打开下载页面。"));
    text->setText(lines.join(QLatin1Char('\n')));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text);

    auto* buttons = new QHBoxLayout;
    auto* open = new QPushButton(QStringLiteral("打开下载页面"), &window);
    open->setEnabled(page.isValid());
    open->setDefault(true);
    QObject::connect(open, &QPushButton::clicked, &window,
                     [page] { QDesktopServices::openUrl(page); });
    auto* close = new QPushButton(QStringLiteral("关闭"), &window);
    QObject::connect(close, &QPushButton::clicked, &window, &QWidget::close);
    buttons->addStretch(1);
    buttons->addWidget(open);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    window.show();

    if (const QString reportFile = qEnvironmentVariable("TSC_UPDATER_SELFTEST");
        !reportFile.isEmpty()) {
        QTimer::singleShot(0, &window, [&, reportFile] {
            QSaveFile report(reportFile);
            const bool written =
                report.open(QIODevice::WriteOnly) &&
                report.write(text->text().toUtf8() +
                             "\npage=" + page.toString(QUrl::FullyEncoded).toUtf8() + "\n") > 0 &&
                report.commit();
            QCoreApplication::exit(written && window.isVisible() ? 0 : 1);
        });
    }
    return app.exec();
}
