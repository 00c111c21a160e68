// MQTT in the window: what its dialog refuses (told, nothing written), what it writes and
// the bridge restarted with it, its texts in both languages; the plant view's publishing.
#include "ControllerFolder.h"
#include "Main.h"
#include "MainState.h"
#include "MemIniFile.h"
#include "ModalAnswerer.h"
#include "MosquittoProcess.h"
#include "MqttBridge.h"
#include "MqttDialog.h"
#include "MqttSettings.h"
#include "MqttTexts.h"
#include "Plant.h"
#include "PlantConfig.h"
#include "PlantView.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

QString russian(const TextKey &k) { return QString::fromUtf16(k.russian); }

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return false;
    f.close();
    return f.setPermissions(permissions);
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

const TextKey *const kDialogKeys[] = {&Msg::n724, &Msg::n725, &Msg::n726, &Msg::n727,
                                      &Msg::n728, &Msg::n729, &Msg::n730, &Msg::n731,
                                      &Msg::n732, &Msg::n733, &Msg::n734, &Msg::n735};

} // namespace

class TestMqttWindow : public ControllerFolderTest {
    Q_OBJECT

    std::unique_ptr<ModalAnswerer> modal;
    std::unique_ptr<TForm1> form;

    template <class W> W *field(const char *name)
    {
        W *w = form->mqttDialog().findChild<W *>(QString::fromLatin1(name));
        if (!w)
            qWarning("no %s in the dialog", name);
        return w;
    }

    // The window in a folder of its own, [mqtt] as shipped, its dialog opened by the button.
    void openDialog(int lang = 0)
    {
        QVERIFY(CopyShippedData({"start.ini", "default.ini", "Cfg/qor7070__fw_1_2.ini"}));
        {
            MemIniFile start("start.ini");
            start.writeInteger("language", "lang", lang);
            QVERIFY(start.updateFile());
        }
        modal = std::make_unique<ModalAnswerer>();
        modal->password("7593");
        form = std::make_unique<TForm1>();
        form->show();
        QTRY_VERIFY(form->isVisible() && !QApplication::activeModalWidget());
        QTest::mouseClick(form->findChild<QToolButton *>("ToolButtonMqtt"), Qt::LeftButton);
        QTRY_VERIFY(form->mqttDialog().isVisible());
    }

    void setText(const char *name, const QString &text)
    {
        QLineEdit *e = field<QLineEdit>(name);
        QVERIFY(e);
        e->setText(text);
    }

private slots:
    // As the base's, the window first.
    void cleanup()
    {
        form.reset();
        modal.reset();
        sim.stop();
        folder.reset();
    }

    void textsShipped()
    {
        const MemIniFile start(ShippedFile("start.ini"));
        static const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
        for (const TextKey *k : kDialogKeys) {
            QCOMPARE(start.readString("lang0", k->key, {}), russian(*k));
            const QString english = start.readString("lang1", k->key, {});
            QVERIFY2(!english.isEmpty() && !english.contains(cyrillic), k->key);
        }
    }

    // Each setting the bridge could not use is told with its own message; start.ini, the
    // settings in memory and the running bridge stay as they were.
    void refusedSettings_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("expected"); // the message's start
        QTest::newRow("not mqtt://") << "http url" << russian(Msg::n710);
        QTest::newRow("no host") << "no host" << russian(Msg::n710);
        QTest::newRow("user in the URL") << "user in url" << russian(Msg::n710);
        QTest::newRow("# in the prefix") << "prefix #" << russian(Msg::n720);
        QTest::newRow("empty level in the prefix") << "prefix //" << russian(Msg::n720);
        QTest::newRow("mqtts with a CA file that is not there") << "no ca" << russian(Msg::n713);
        QTest::newRow("user without password file") << "no password file" << russian(Msg::n719);
        QTest::newRow("password file missing") << "password file missing" << russian(Msg::n711);
        QTest::newRow("password file readable by others") << "password 644" << russian(Msg::n712);
        QTest::newRow("password file readable by the group") << "password 640" << russian(Msg::n712);
    }
    void refusedSettings()
    {
        QFETCH(QString, fault);
        QFETCH(QString, expected);
        openDialog();
        const QByteArray before = fileBytes("start.ini");
        const MqttSettings inMemory = MqttSettingsFrom(form->state().settingsIni);
        field<QCheckBox>("CheckBoxMqttEnabled")->setChecked(true);
        setText("EditMqttUrl", "mqtt://127.0.0.1:1883");
        if (fault == "http url")
            setText("EditMqttUrl", "http://127.0.0.1:1883");
        else if (fault == "no host")
            setText("EditMqttUrl", "mqtt://:1883");
        else if (fault == "user in url")
            setText("EditMqttUrl", "mqtt://bob:secret@127.0.0.1:1883");
        else if (fault == "prefix #")
            setText("EditMqttPrefix", "plant/#");
        else if (fault == "prefix //")
            setText("EditMqttPrefix", "plant//north");
        else if (fault == "no ca") {
            setText("EditMqttUrl", "mqtts://127.0.0.1:8883");
            setText("EditMqttCaFile", "missing-ca.crt");
        } else if (fault == "no password file") {
            setText("EditMqttUser", "bob");
        } else if (fault == "password file missing") {
            setText("EditMqttUser", "bob");
            setText("EditMqttPasswordFile", "missing-password.txt");
        } else {
            QVERIFY(writeFile("password.txt", "secret\n",
                              kOwnerOnly | QFile::ReadGroup |
                                  (fault == "password 644" ? QFile::ReadOther : QFile::Permissions())));
            setText("EditMqttUser", "bob");
            setText("EditMqttPasswordFile", "password.txt");
        }
        QTest::mouseClick(field<QPushButton>("ButtonMqttOK"), Qt::LeftButton);
        QTRY_COMPARE(modal->messages.size(), 1);
        const QString prefix = russian(Msg::n724) + QStringLiteral(" | ") + expected;
        QVERIFY2(modal->messages[0].startsWith(prefix), qPrintable(modal->messages[0]));
        QVERIFY(form->mqttDialog().isVisible());
        QCOMPARE(fileBytes("start.ini"), before);
        QVERIFY(MqttSettingsFrom(form->state().settingsIni) == inMemory);
        QVERIFY(!form->mqttBridge());
        QVERIFY(!form->findChild<QLabel *>("StatusBarMqtt")->isVisible());
    }

    // A setting accepted goes to start.ini [mqtt] (the password only as its file) and the
    // bridge follows it: started when switched on, ended when off. No broker listens: the
    // window must not wait for one.
    void acceptedSettingsWritten_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("user");
        QTest::newRow("on, no login") << true << QString();
        QTest::newRow("on, with a password file") << true << QStringLiteral("bob");
        QTest::newRow("off") << false << QString();
    }
    void acceptedSettingsWritten()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, user);
        openDialog();
        QVERIFY(writeFile("password.txt", "pa55-word\n", kOwnerOnly));
        field<QCheckBox>("CheckBoxMqttEnabled")->setChecked(enabled);
        setText("EditMqttUrl", "mqtt://127.0.0.1:9");
        setText("EditMqttClientId", "cabinet-7");
        setText("EditMqttUser", user);
        setText("EditMqttPasswordFile", user.isEmpty() ? QString() : QStringLiteral("password.txt"));
        setText("EditMqttPrefix", "site/north");
        field<QSpinBox>("SpinEditMqttQos")->setValue(2);
        field<QCheckBox>("CheckBoxMqttDiscovery")->setChecked(false);
        const QString port = MemIniFile("start.ini").readString("connect", "port", "?");
        QTest::mouseClick(field<QPushButton>("ButtonMqttOK"), Qt::LeftButton);
        QTRY_VERIFY(!form->mqttDialog().isVisible());
        QCOMPARE(modal->messages, QStringList());
        const MemIniFile written("start.ini");
        const MqttSettings s = MqttSettingsFrom(written);
        QCOMPARE(s.enabled, enabled);
        QCOMPARE(s.url, QStringLiteral("mqtt://127.0.0.1:9"));
        QCOMPARE(s.clientId, QStringLiteral("cabinet-7"));
        QCOMPARE(s.user, user);
        QCOMPARE(s.passwordFile, user.isEmpty() ? QString() : QStringLiteral("password.txt"));
        QCOMPARE(s.prefix, QStringLiteral("site/north"));
        QCOMPARE(s.qos, 2);
        QCOMPARE(s.discovery, false);
        QCOMPARE(written.readString("connect", "port", "?"), port);
        QVERIFY(!fileBytes("start.ini").contains("pa55-word"));
        QCOMPARE(form->mqttBridge() != nullptr, enabled);
        QCOMPARE(form->findChild<QLabel *>("StatusBarMqtt")->isVisible(), enabled);
        if (enabled) {
            QCOMPARE(form->mqttBridge()->controllerLevel(), QStringLiteral("addr100"));
            QCOMPARE(form->mqttBridge()->topic("status"), QStringLiteral("site/north/addr100/status"));
            QTRY_VERIFY(!form->findChild<QLabel *>("StatusBarMqtt")->text().isEmpty());
        }
        // Switched off again: the bridge goes.
        if (enabled) {
            QTest::mouseClick(form->findChild<QToolButton *>("ToolButtonMqtt"), Qt::LeftButton);
            QTRY_VERIFY(form->mqttDialog().isVisible());
            field<QCheckBox>("CheckBoxMqttEnabled")->setChecked(false);
            QTest::mouseClick(field<QPushButton>("ButtonMqttOK"), Qt::LeftButton);
            QTRY_VERIFY(!form->mqttDialog().isVisible());
            QVERIFY(!form->mqttBridge());
            QVERIFY(!form->findChild<QLabel *>("StatusBarMqtt")->isVisible());
            QCOMPARE(MqttSettingsFrom(MemIniFile("start.ini")).enabled, false);
        }
    }

    // OK restarts the bridge with what was written: the window's controller appears under
    // the new prefix with its values, and the old prefix's controller goes offline.
    void windowPublishesWhatTheDialogWrote()
    {
        MosquittoProcess broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker.port(), {"first/#", "second/#"}));
        QVERIFY2(StartShippedSim(sim, {"--address", "9"}), qPrintable(sim.errorText()));
        QVERIFY(sim.command("freeze").startsWith("OK"));
        QVERIFY(sim.command("set status 1 0").startsWith("OK"));
        QVERIFY(sim.command("set temp 1 57").startsWith("OK"));
        QVERIFY(CopyShippedData({"start.ini", "default.ini", "Cfg/qor7070__fw_1_2.ini"}));
        {
            MemIniFile start("start.ini");
            start.writeString("connect", "port", sim.portSetting());
            start.writeInteger("connect", "adr", 9);
            QVERIFY(start.updateFile());
        }
        modal = std::make_unique<ModalAnswerer>();
        modal->password("7593");
        form = std::make_unique<TForm1>();
        form->show();
        QTRY_VERIFY_WITH_TIMEOUT(form->state().linkUp, 20000);
        for (const char *prefix : {"first", "second"}) {
            QTest::mouseClick(form->findChild<QToolButton *>("ToolButtonMqtt"), Qt::LeftButton);
            QTRY_VERIFY(form->mqttDialog().isVisible());
            field<QCheckBox>("CheckBoxMqttEnabled")->setChecked(true);
            setText("EditMqttUrl", broker.url());
            setText("EditMqttPrefix", prefix);
            QTest::mouseClick(field<QPushButton>("ButtonMqttOK"), Qt::LeftButton);
            QTRY_VERIFY(!form->mqttDialog().isVisible());
            const QString level = QString::fromLatin1(prefix) + "/addr9/";
            QVERIFY(sub.waitFor([&] { return sub.latest(level + "status").payload == "online"; }));
            QVERIFY(sub.waitFor([&] {
                return QJsonDocument::fromJson(sub.latest(level + "sensor/1").payload)
                           .object().value("t").toInt() == 57;
            }, 30000));
            QTRY_COMPARE(form->findChild<QLabel *>("StatusBarMqtt")->text(),
                         russian(Msg::n714) + "127.0.0.1:" + QString::number(broker.port()));
        }
        QVERIFY(sub.waitFor([&] { return sub.latest("first/addr9/status").payload == "offline"; }));
        QCOMPARE(modal->messages, QStringList());
    }

    // The plant view with [mqtt] switched on publishes every controller under its own
    // name, each with its own values; closing it says offline for each.
    void plantViewPublishesEveryController()
    {
        MosquittoProcess broker;
        QVERIFY2(broker.start(), qPrintable(broker.errorText()));
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker.port(), {"velmaris/#"}));
        QVERIFY2(StartShippedSim(sim, {"--address", "1", "--address", "2"}), qPrintable(sim.errorText()));
        QVERIFY(CopyShippedData({"start.ini", "default.ini", "Cfg/qor7070__fw_1_2.ini"}));
        const QList<std::pair<QString, int>> members{{QStringLiteral("Камера 2"), 2},
                                                     {QStringLiteral("Cold+1"), 1}};
        PlantConfig plant;
        for (const auto &[name, address] : members) {
            QVERIFY(sim.command(address, "freeze").startsWith("OK"));
            QVERIFY(sim.command(address, "set status 1 0").startsWith("OK"));
            QVERIFY(sim.command(address, QStringLiteral("set temp 1 %1").arg(40 + address)).startsWith("OK"));
            PlantEntry e;
            e.name = name;
            e.port = sim.portSetting();
            e.address = address;
            plant.controllers.push_back(e);
        }
        QString error;
        QVERIFY2(WritePlant(kPlantFileName, plant, error), qPrintable(error));
        {
            MemIniFile start("start.ini");
            start.writeInteger("mqtt", "enabled", 1);
            start.writeString("mqtt", "url", broker.url());
            QVERIFY(start.updateFile());
        }
        auto view = std::make_unique<PlantView>();
        view->show();
        view->Start(true);
        QVERIFY(view->plant());
        for (const auto &member : members) {
            const QString &name = member.first;
            const int address = member.second; // a lambda may not capture a structured binding (clang 14)
            const QString level = "velmaris/" + MqttTopicLevel(name) + "/";
            QVERIFY2(sub.waitFor([&] { return sub.latest(level + "status").payload == "online"; }, 30000),
                     qPrintable(level));
            QVERIFY2(sub.waitFor([&] {
                return QJsonDocument::fromJson(sub.latest(level + "sensor/1").payload)
                           .object().value("t").toInt() == 40 + address;
            }, 30000), qPrintable(level));
        }
        QVERIFY(view->findChild<QLabel *>("StatusBarMqtt")->isVisible());
        view.reset();
        for (const auto &[name, address] : members) {
            const QString status = "velmaris/" + MqttTopicLevel(name) + "/status";
            QVERIFY2(sub.waitFor([&] { return sub.latest(status).payload == "offline"; }), qPrintable(status));
        }
    }

    // The dialog speaks the window's language, also after a switch while it is open.
    void followsTheLanguage_data()
    {
        QTest::addColumn<int>("startLang");
        QTest::addColumn<int>("lang");
        QTest::newRow("English from the start") << 1 << 1;
        QTest::newRow("Russian to English") << 0 << 1;
        QTest::newRow("English to Russian") << 1 << 0;
    }
    void followsTheLanguage()
    {
        QFETCH(int, startLang);
        QFETCH(int, lang);
        openDialog(startLang);
        if (lang != startLang)
            lang == 1 ? form->ToolButtonEngLanguageClick() : form->ToolButtonRusLanguageClick();
        const MemIniFile start(ShippedFile("start.ini"));
        const QString section = lang == 1 ? QStringLiteral("lang1") : QStringLiteral("lang0");
        auto text = [&](const TextKey &k) { return start.readString(section, k.key, {}); };
        MqttDialog &d = form->mqttDialog();
        QCOMPARE(d.windowTitle(), text(Msg::n724));
        QCOMPARE(field<QCheckBox>("CheckBoxMqttEnabled")->text(), text(Msg::n725));
        QCOMPARE(field<QCheckBox>("CheckBoxMqttDiscovery")->text(), text(Msg::n733));
        QCOMPARE(field<QLabel>("LabelMqttReadOnly")->text(), text(Msg::n734));
        QStringList labels;
        for (QLabel *l : d.findChildren<QLabel *>())
            labels << l->text();
        for (const TextKey *k : {&Msg::n726, &Msg::n727, &Msg::n728, &Msg::n729, &Msg::n730,
                                 &Msg::n731, &Msg::n732})
            QVERIFY2(labels.contains(text(*k)), k->key);
        QCOMPARE(field<QPushButton>("ButtonMqttOK")->text(), text(TextKey{"n431", u""}));
        QCOMPARE(form->findChild<QToolButton *>("ToolButtonMqtt")->toolTip(),
                 text(Msg::n735) + QStringLiteral(" (Ctrl+M)"));
    }
};

QTEST_MAIN(TestMqttWindow)
#include "tst_mqtt_window.moc"
