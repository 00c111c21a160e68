// The MQTT bridge against a real mosquitto and qor7070-sim: the settings it refuses, the
// topics and payloads of a simulator run (values that name their registers land under
// their own sensor), the last will of a killed process, a broker restarted under a polling
// engine, refused logins and TLS with a CA of the test's own.
#include "ControllerFolder.h"
#include "HistoryService.h"
#include "HistoryStore.h"
#include "MainState.h"
#include "MosquittoProcess.h"
#include "MqttBridge.h"
#include "MqttFeed.h"
#include "MqttSettings.h"
#include "MqttTexts.h"
#include "Plant.h"
#include "PlantConfig.h"
#include "PollCycle.h"
#include "RecorderView.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <signal.h>

namespace {

QString ru(const TextKey &k) {
    return QString::fromUtf16(k.russian);
}

const MemIniFile &NoTexts() {
    static const MemIniFile none{QString()};
    return none;
}

QJsonObject JsonOf(const QByteArray &payload) {
    return QJsonDocument::fromJson(payload).object();
}

int FreeLoopbackPort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool WriteFile(const QString &path, const QByteArray &bytes, QFile::Permissions mode) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(bytes);
    f.close();
    return f.setPermissions(mode);
}

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kWorldReadable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// The program without the window, stepped by the test on a clock of its own (a step is a
// second unless told otherwise), its readings going to the broker->
struct Engine {
    RecorderView view;
    MainState state{view};
    PollCycle cycle{state};
    qint64 clock = QDateTime::currentMSecsSinceEpoch();
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryService> history;
    std::unique_ptr<MqttBridge> bridge;
    std::unique_ptr<MqttFeed> feed;

    explicit Engine(const MqttSettings &s, bool sensorPage = true, bool keepHistory = true) {
        view.keepHistory = false;
        state.pollSensorData = sensorPage;
        if (keepHistory) {
            store = std::make_unique<HistoryStore>(QDir::currentPath(),
                                                   HistoryLimitsFrom(state.settingsIni));
            if (!store->Open())
                qFatal("history store not opened");
            history =
                std::make_unique<HistoryService>(*store, state, cycle, [this] { return clock; });
        }
        bridge = std::make_unique<MqttBridge>(s, MqttAddressLevel(100), state.settingsIni);
        feed = std::make_unique<MqttFeed>(*bridge, s, [this] { return clock; });
        feed->Follow(state, cycle, history.get());
    }
    ~Engine() {
        feed.reset();
        bridge.reset();
        history.reset();
        store.reset();
    }
    bool start() {
        QString error;
        if (!bridge->Start(error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }
    void step(qint64 advanceMs = 1000) {
        clock += advanceMs;
        cycle.PollCycleStep();
        QCoreApplication::processEvents();
    }
    bool stepUntil(const std::function<bool()> &done, int steps = 30) {
        for (int i = 0; i < steps && !done(); ++i)
            step();
        return done();
    }
    bool connected(int timeoutMs = 10000) {
        QElapsedTimer t;
        t.start();
        while (bridge->state() != MqttBridge::State::Connected && t.elapsed() < timeoutMs)
            QTest::qWait(20);
        return bridge->state() == MqttBridge::State::Connected;
    }
    // Everything handed to the bridge before it has reached the subscriber: a probe after
    // it arrives last (one connection, one QoS: the broker keeps the order).
    bool flushed(MqttSubscriber &sub) {
        static int n = 0;
        const QByteArray mark = QByteArray::number(++n);
        bridge->PublishRetained(bridge->topic("probe"), mark);
        return sub.waitFor([&] { return sub.latest(bridge->topic("probe")).payload == mark; });
    }
    QString topic(const QString &sub) const { return bridge->topic(sub); }
};

} // namespace

class TestMqtt : public ControllerFolderTest {
    Q_OBJECT

    std::unique_ptr<MosquittoProcess> broker; // one per test: its own port and folder

    void prepare() {
        QVERIFY(CopyShippedData({QStringLiteral("Cfg/qor7070__fw_1_2.ini")}, folder->filePath(".")));
        MemIniFile start(folder->filePath("start.ini"));
        start.writeString("connect", "port", sim.portSetting());
        start.writeInteger("connect", "stopbits", 0);
        start.writeInteger("connect", "receive", 150);
        QVERIFY(start.updateFile());
    }
    void command(const QString &line) {
        QVERIFY2(sim.command(line).startsWith("OK"), qPrintable(line));
    }
    MqttSettings brokerSettings() const {
        MqttSettings s;
        s.enabled = true;
        s.url = broker->url();
        s.prefix = QStringLiteral("vt");
        return s;
    }

private slots:
    // These stand in for the base's: the broker comes and goes too.
    void init() {
        sim.setTransport(SimProcess::Transport::Pty);
        folder = std::make_unique<WorkingFolder>();
        QVERIFY(folder->isValid());
        broker = std::make_unique<MosquittoProcess>();
    }
    void cleanup() {
        broker.reset();
        sim.stop();
        folder.reset();
    }

    // What Start and the dialog refuse, each with its own message; what they take.
    void settingsChecked_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("qos");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password"); // none, missing, empty, 0644, 0600
        QTest::addColumn<QString>("ca");       // none, missing, present
        QTest::addColumn<QString>("refused");  // the message's start; empty: taken
        const QString ok;
        QTest::newRow("plain") << "mqtt://broker.local:1883" << 1 << "velmaris" << "" << "none" << "none" << ok;
        QTest::newRow("no port") << "mqtt://10.0.0.5" << 0 << "a/b" << "" << "none" << "none" << ok;
        QTest::newRow("ipv6") << "mqtt://[::1]:1884" << 2 << "velmaris" << "" << "none" << "none" << ok;
        QTest::newRow("tls with CA") << "mqtts://broker:8883" << 1 << "velmaris" << "" << "none" << "present" << ok;
        QTest::newRow("tls, system CAs") << "mqtts://broker" << 1 << "velmaris" << "" << "none" << "none" << ok;
        QTest::newRow("http") << "http://broker:1883" << 1 << "velmaris" << "" << "none" << "none" << ru(Msg::n710);
        QTest::newRow("no host") << "mqtt://:1883" << 1 << "velmaris" << "" << "none" << "none" << ru(Msg::n710);
        QTest::newRow("bare host") << "broker:1883" << 1 << "velmaris" << "" << "none" << "none" << ru(Msg::n710);
        QTest::newRow("port 0") << "mqtt://broker:0" << 1 << "velmaris" << "" << "none" << "none" << ru(Msg::n710);
        QTest::newRow("port too big") << "mqtt://broker:70000" << 1 << "velmaris" << "" << "none" << "none" << ru(Msg::n710);
        QTest::newRow("login in url") << "mqtt://u:secret@broker" << 1 << "velmaris" << "" << "none" << "none" << ru(Msg::n710);
        QTest::newRow("path") << "mqtt://broker/topic" << 1 << "velmaris" << "" << "none" << "none" << ru(Msg::n710);
        QTest::newRow("qos 3") << "mqtt://broker" << 3 << "velmaris" << "" << "none" << "none" << ru(Msg::n721);
        QTest::newRow("qos -1") << "mqtt://broker" << -1 << "velmaris" << "" << "none" << "none" << ru(Msg::n721);
        QTest::newRow("empty prefix") << "mqtt://broker" << 1 << "" << "" << "none" << "none" << ru(Msg::n720);
        QTest::newRow("prefix +") << "mqtt://broker" << 1 << "a/+/b" << "" << "none" << "none" << ru(Msg::n720);
        QTest::newRow("prefix #") << "mqtt://broker" << 1 << "a/#" << "" << "none" << "none" << ru(Msg::n720);
        QTest::newRow("prefix empty level") << "mqtt://broker" << 1 << "a//b" << "" << "none" << "none" << ru(Msg::n720);
        QTest::newRow("prefix trailing /") << "mqtt://broker" << 1 << "a/" << "" << "none" << "none" << ru(Msg::n720);
        QTest::newRow("CA missing") << "mqtts://broker" << 1 << "velmaris" << "" << "none" << "missing" << ru(Msg::n713);
        QTest::newRow("user, no password file") << "mqtt://broker" << 1 << "velmaris" << "velm" << "none" << "none" << ru(Msg::n719);
        QTest::newRow("password file missing") << "mqtt://broker" << 1 << "velmaris" << "velm" << "missing" << "none" << ru(Msg::n711);
        QTest::newRow("password file empty") << "mqtt://broker" << 1 << "velmaris" << "velm" << "empty" << "none" << ru(Msg::n711);
        QTest::newRow("password file 0644") << "mqtt://broker" << 1 << "velmaris" << "velm" << "0644" << "none" << ru(Msg::n712);
        QTest::newRow("password file 0600") << "mqtt://broker" << 1 << "velmaris" << "velm" << "0600" << "none" << ok;
    }
    void settingsChecked() {
        QFETCH(QString, url);
        QFETCH(int, qos);
        QFETCH(QString, prefix);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, ca);
        QFETCH(QString, refused);
        QTemporaryDir dir;
        MqttSettings s;
        s.url = url;
        s.qos = qos;
        s.prefix = prefix;
        s.user = user;
        if (password != "none") {
            s.passwordFile = dir.filePath("pw");
            if (password == "0644")
                QVERIFY(WriteFile(s.passwordFile, "secret\n", kWorldReadable));
            else if (password == "0600")
                QVERIFY(WriteFile(s.passwordFile, "secret\n", kOwnerOnly));
            else if (password == "empty")
                QVERIFY(WriteFile(s.passwordFile, "\n", kOwnerOnly));
        }
        if (ca != "none") {
            s.caFile = dir.filePath("ca.crt");
            if (ca == "present")
                QVERIFY(WriteFile(s.caFile, "-----BEGIN CERTIFICATE-----\n", kWorldReadable));
        }
        QString error;
        const bool ok = CheckMqttSettings(s, NoTexts(), error);
        QVERIFY2(ok == refused.isEmpty(), qPrintable(error));
        if (!ok) {
            QVERIFY2(error.startsWith(refused), qPrintable(error));
            // The path or value refused is named, never the password.
            QVERIFY(!error.contains("secret"));
        }
        // Start refuses the same, and says so through its state.
        MqttBridge bridge(s, "c", NoTexts());
        QSignalSpy spy(&bridge, &MqttBridge::stateChanged);
        QString startError;
        QCOMPARE(bridge.Start(startError), ok);
        if (!ok) {
            QCOMPARE(startError, error);
            QCOMPARE(bridge.state(), MqttBridge::State::Failed);
            QCOMPARE(spy.size(), 1);
        }
    }

    void passwordRead_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("password");
        QTest::newRow("line end") << QByteArray("s3cr=t\n") << "s3cr=t";
        QTest::newRow("CRLF") << QByteArray("s3cr=t\r\n") << "s3cr=t";
        QTest::newRow("no line end") << QByteArray("s3cr=t") << "s3cr=t";
        QTest::newRow("first line only") << QByteArray("one\ntwo\n") << "one";
        QTest::newRow("spaces kept") << QByteArray(" a b \n") << " a b ";
        QTest::newRow("utf-8") << QByteArray("пароль\n") << "пароль";
    }
    void passwordRead() {
        QFETCH(QByteArray, content);
        QFETCH(QString, password);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("pw"), content, kOwnerOnly));
        QString read, error;
        QVERIFY2(ReadPasswordFile(dir.filePath("pw"), read, NoTexts(), error), qPrintable(error));
        QCOMPARE(read, password);
    }

    void urlParsed_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("tls");
        QTest::newRow("default port") << "mqtt://broker" << "broker" << 1883 << false;
        QTest::newRow("tls default port") << "mqtts://broker" << "broker" << 8883 << true;
        QTest::newRow("own port") << "mqtt://10.1.2.3:1999" << "10.1.2.3" << 1999 << false;
        QTest::newRow("upper case scheme") << "MQTTS://Broker:8884" << "broker" << 8884 << true;
        QTest::newRow("trailing slash") << "mqtt://broker:1884/" << "broker" << 1884 << false;
    }
    void urlParsed() {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(bool, tls);
        MqttEndpoint e;
        QString error;
        QVERIFY2(ParseMqttUrl(url, e, NoTexts(), error), qPrintable(error));
        QCOMPARE(e.host, host);
        QCOMPARE(e.port, port);
        QCOMPARE(e.tls, tls);
    }

    // start.ini [mqtt] in and out again; the shipped defaults.
    void settingsStored() {
        MemIniFile ini{QString()};
        const MqttSettings defaults = MqttSettingsFrom(ini);
        QCOMPARE(defaults.prefix, QStringLiteral("velmaris"));
        QCOMPARE(defaults.qos, 1);
        QVERIFY(!defaults.enabled);
        MqttSettings s;
        s.enabled = true;
        s.url = "mqtts://b:8884";
        s.caFile = "/etc/ca.crt";
        s.clientId = "cid";
        s.user = "u";
        s.passwordFile = "/home/u/.mqttpw";
        s.prefix = "plant/one";
        s.qos = 2;
        s.discovery = false;
        s.discoveryPrefix = "ha";
        s.keepAliveSeconds = 15;
        StoreMqttSettings(ini, s);
        QCOMPARE(MqttSettingsFrom(ini), s);
    }

    void topicLevels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("level");
        QTest::newRow("plain") << "Kiln-2" << "Kiln-2";
        QTest::newRow("slash") << "hall/left" << "hall_left";
        QTest::newRow("wildcards") << "a+b#c" << "a_b_c";
        QTest::newRow("control") << QString("a\tb") << "a_b";
        QTest::newRow("empty") << "" << "_";
        QTest::newRow("cyrillic kept") << "Печь 1" << "Печь 1";
    }
    void topicLevels() {
        QFETCH(QString, name);
        QFETCH(QString, level);
        QCOMPARE(MqttTopicLevel(name), level);
    }

    void sensorPayload_data() {
        QTest::addColumn<bool>("hasT");
        QTest::addColumn<QString>("expected");
        QTest::newRow("temperature") << true
            << QStringLiteral("{'t':21,'status':1,'state':'В ЭФИРЕ','seconds':12,'tag':'Печь \\'А\\'','ts':'2026-12-09T15:04:05.123Z'}");
        QTest::newRow("none") << false
            << QStringLiteral("{'t':null,'status':1,'state':'В ЭФИРЕ','seconds':12,'tag':'Печь \\'А\\'','ts':'2026-12-09T15:04:05.123Z'}");
    }
    void sensorPayload() {
        QFETCH(bool, hasT);
        QFETCH(QString, expected);
        MqttSensorValue v;
        if (hasT)
            v.celsius = 21;
        v.status = 1;
        v.state = "В ЭФИРЕ";
        v.seconds = 12;
        v.tag = "Печь \"А\"";
        v.timeMs = QDateTime(QDate(2026, 12, 9), QTime(15, 4, 5, 123), Qt::UTC).toMSecsSinceEpoch();
        const QJsonObject got = JsonOf(MqttSensorPayload(v));
        // The table writes ' for " to stay readable.
        QCOMPARE(got, JsonOf(expected.replace(u'\'', u'"').toUtf8()));
    }

    // Texts that JSON must escape come back as they were.
    void payloadTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Камера 1";
        QTest::newRow("quotes") << "\"A\" 'b'";
        QTest::newRow("backslash") << "C:\\x\\";
        QTest::newRow("control") << QString("a\tb\nc") + QChar(1);
        QTest::newRow("non-BMP") << QString::fromUtf8("\xF0\x9F\x94\xA5 hot");
        QTest::newRow("empty") << "";
    }
    void payloadTexts() {
        QFETCH(QString, text);
        MqttSensorValue v;
        v.celsius = -5;
        v.state = text;
        v.tag = text;
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(MqttSensorPayload(v), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(o["tag"].toString(), text);
        QCOMPARE(o["state"].toString(), text);
        QCOMPARE(o["t"].toInt(), -5);
    }

    // Every register names itself (--named-values): each sensor's payload holds the words
    // of its own status, temperature and time registers, each relay its own bit; on the
    // sensor page and on a page that reads no sensor data (the feed asks for the live data
    // itself: without a history nobody else does).
    void simulatorRun_data() {
        QTest::addColumn<bool>("sensorPage");
        QTest::addColumn<bool>("history");
        QTest::newRow("sensor page, history") << true << true;
        QTest::newRow("relay page, no history") << false << false;
    }
    void simulatorRun() {
        QFETCH(bool, sensorPage);
        QFETCH(bool, history);
        QVERIFY2(broker->start(), qPrintable(broker->errorText()));
        QVERIFY2(StartShippedSim(sim, {"--named-values", "--sensors", "36"}), qPrintable(sim.errorText()));
        prepare();
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker->port(), {"vt/#", "homeassistant/#"}));
        Engine e(brokerSettings(), sensorPage, history);
        if (!sensorPage)
            e.state.RelaySettingsShown();
        QVERIFY(e.start());
        QVERIFY2(e.connected(), qPrintable(e.bridge->stateText()));
        QVERIFY(e.stepUntil([&] { return bool(e.state.linkUp); }));
        e.step(20000); // past the live data's interval
        e.step(20000);
        QVERIFY(e.flushed(sub));

        const DeviceRegisterMap &m = e.state.registerMap;
        QCOMPARE(int(m.MAX_SENSORS), 36);
        const SensorStatusTexts statusText(e.state);
        QCOMPARE(sub.latest("vt/addr100/status").payload, QByteArray("online"));
        QSet<QString> uniqueIds;
        for (int n = 1; n <= 36; ++n) {
            const auto msg = sub.latest(QStringLiteral("vt/addr100/sensor/%1").arg(n));
            QVERIFY2(!msg.topic.isEmpty(), qPrintable(QString::number(n)));
            const QJsonObject o = JsonOf(msg.payload);
            const quint16 status = NamedValue(quint16(m.QOR_STATUS_ADDR + n - 1));
            QCOMPARE(o["t"].toInt(-1), int(NamedValue(quint16(m.QOR_TEMPERATURE_ADDR + n - 1))));
            QCOMPARE(o["status"].toInt(), int(status));
            QCOMPARE(o["state"].toString(), statusText(status));
            QCOMPARE(o["seconds"].toInt(), int(NamedValue(quint16(m.QOR_TIMEELAPSED_ADDR + n - 1))));
            QVERIFY(o.contains("tag"));
            const QDateTime ts = QDateTime::fromString(o["ts"].toString(), Qt::ISODateWithMs);
            QVERIFY(ts.isValid());
            QCOMPARE(ts.timeSpec(), Qt::UTC);

            // Home Assistant: one config per registered sensor, pointing at its topic.
            const auto configs = sub.messages();
            QJsonObject config;
            for (const auto &c : configs)
                if (c.topic.startsWith("homeassistant/sensor/") &&
                    JsonOf(c.payload)["state_topic"].toString() == msg.topic)
                    config = JsonOf(c.payload);
            QVERIFY2(!config.isEmpty(), qPrintable(msg.topic));
            const QString uid = config["unique_id"].toString();
            QVERIFY2(QRegularExpression("^[A-Za-z0-9_-]+$").match(uid).hasMatch(), qPrintable(uid));
            uniqueIds.insert(uid);
            QCOMPARE(sub.count("homeassistant/sensor/" + uid + "/config"), 1);
            QCOMPARE(config["availability_topic"].toString(), QStringLiteral("vt/addr100/status"));
            QCOMPARE(config["value_template"].toString(), QStringLiteral("{{ value_json.t }}"));
            QCOMPARE(config["unit_of_measurement"].toString(), QStringLiteral("°C"));
            QCOMPARE(config["device"].toObject()["name"].toString(), QStringLiteral("addr100"));
        }
        QCOMPARE(uniqueIds.size(), 36);
        const quint16 relayWord = NamedValue(m.RELAY_STATUS_ADDR);
        for (int r = 1; r <= m.RELAY_NUMBER; ++r)
            QCOMPARE(sub.latest(QStringLiteral("vt/addr100/relay/%1").arg(r)).payload,
                     QByteArray::number((relayWord >> (r - 1)) & 1));
        // The history's events, as `events --json` names them.
        bool identified = false;
        for (const auto &msg : sub.messages())
            if (msg.topic == "vt/addr100/event") {
                const QJsonObject o = JsonOf(msg.payload);
                QVERIFY(!msg.retain);
                for (const char *key : {"time", "kind", "subject", "code", "previous", "text", "alarm"})
                    QVERIFY2(o.contains(key), key);
                identified = identified || o["kind"].toString() == "identified";
            }
        QCOMPARE(identified, history);

        // What a subscriber coming later gets: the retained latest values.
        MqttSubscriber later;
        QVERIFY(later.connect(broker->port(), {"vt/addr100/status", "vt/addr100/sensor/36",
                                              "vt/addr100/relay/1"}));
        QVERIFY(later.waitFor([&] { return later.messages().size() >= 3; }));
        for (const auto &msg : later.messages())
            QVERIFY2(msg.retain, qPrintable(msg.topic));
        QCOMPARE(later.latest("vt/addr100/sensor/36").payload,
                 sub.latest("vt/addr100/sensor/36").payload);
    }

    // Status changes, temperatures, tags and relays of a scripted run, each on its own
    // topic, each sent once when it changed, and the unchanged again after a minute.
    void statusChanges() {
        QVERIFY2(broker->start(), qPrintable(broker->errorText()));
        QVERIFY2(StartShippedSim(sim, {"--sensors", "12"}), qPrintable(sim.errorText()));
        prepare();
        command("freeze");
        for (int s = 1; s <= 12; ++s)
            command(QStringLiteral("set temp %1 %2").arg(s).arg(100 + s));
        for (int s = 1; s <= 9; ++s)
            command(QStringLiteral("set status %1 0").arg(s));
        for (int r = 1; r <= 4; ++r)
            command(QStringLiteral("set relay %1 0").arg(r));
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker->port(), {"vt/#", "homeassistant/#"}));
        Engine e(brokerSettings());
        QVERIFY(e.start());
        QVERIFY(e.connected());
        QVERIFY(e.stepUntil([&] { return bool(e.state.linkUp); }));
        e.step();
        e.step();
        QVERIFY(e.flushed(sub));
        const SensorStatusTexts statusText(e.state);
        auto sensor = [&](int n) {
            return JsonOf(sub.latest(QStringLiteral("vt/addr100/sensor/%1").arg(n)).payload);
        };
        QCOMPARE(sensor(4)["t"].toInt(), 104);
        QVERIFY(sensor(10)["t"].isNull()); // no power: no temperature
        QCOMPARE(sensor(10)["status"].toInt(), 10);
        QVERIFY(sensor(13)["t"].isNull()); // not registered
        QCOMPARE(sensor(13)["status"].toInt(), 40);
        const int sent1 = sub.count("vt/addr100/sensor/1");

        command("set status 3 10");
        command("set temp 5 77");
        command("set tag 2 Печь");
        command("set relay 2 1");
        command("set status 4 40");
        e.state.readAllTagsRequested = true; // as a trend start would
        e.step();
        e.step();
        QVERIFY(e.flushed(sub));
        QVERIFY(sensor(3)["t"].isNull());
        QCOMPARE(sensor(3)["state"].toString(), statusText(10));
        QCOMPARE(sensor(5)["t"].toInt(), 77);
        QCOMPARE(sensor(2)["tag"].toString(), QStringLiteral("Печь"));
        QCOMPARE(sub.latest("vt/addr100/relay/2").payload, QByteArray("1"));
        QCOMPARE(sub.latest("vt/addr100/relay/1").payload, QByteArray("0"));
        // Unchanged sensors were not sent again.
        QCOMPARE(sub.count("vt/addr100/sensor/1"), sent1);
        QCOMPARE(sub.count("vt/addr100/relay/1"), 1);
        // The tag names the sensor in Home Assistant; an unregistered one leaves it.
        QString config2, config4;
        for (const auto &msg : sub.messages()) {
            const QJsonObject o = JsonOf(msg.payload);
            if (o["state_topic"].toString() == "vt/addr100/sensor/2")
                config2 = o["name"].toString();
            if (msg.topic.contains("sensor4/"))
                config4 = QString::fromUtf8(msg.payload);
        }
        QCOMPARE(config2, QStringLiteral("Печь"));
        QCOMPARE(config4, QString()); // emptied: the entity goes
        // The status change as an event, with what it was before.
        bool seen = false;
        for (const auto &msg : sub.messages()) {
            const QJsonObject o = JsonOf(msg.payload);
            if (msg.topic == "vt/addr100/event" && o["kind"] == "sensor-status" &&
                o["subject"] == 3 && o["code"] == 10) {
                QCOMPARE(o["previous"].toInt(), 0);
                QVERIFY(!o["text"].toString().isEmpty());
                seen = true;
            }
        }
        QVERIFY(seen);

        // A minute later everything goes again, changed or not.
        e.step(60000);
        QVERIFY(e.flushed(sub));
        QCOMPARE(sub.count("vt/addr100/sensor/1"), sent1 + 1);
        QCOMPARE(sub.count("vt/addr100/relay/1"), 2);

        // The link lost: status offline, retained.
        command("offline");
        QVERIFY(e.stepUntil([&] { return !e.state.linkUp; }, 10));
        QVERIFY(e.flushed(sub));
        QCOMPARE(sub.latest("vt/addr100/status").payload, QByteArray("offline"));
        command("online");
        QVERIFY(e.stepUntil([&] { return bool(e.state.linkUp); }));
        QVERIFY(e.flushed(sub));
        QCOMPARE(sub.latest("vt/addr100/status").payload, QByteArray("online"));
    }

    // A plant: each controller under its own name (made one topic level), its values named
    // by the simulator with the controller's number, both bridges on the broker at once.
    void plantFeeds() {
        QVERIFY2(broker->start(), qPrintable(broker->errorText()));
        QVERIFY2(StartShippedSim(sim, {"--sensors", "12", "--named-values", "--address", "1",
                                       "--address", "2"}),
                 qPrintable(sim.errorText()));
        QVERIFY(CopyShippedData({"start.ini", "default.ini", "Cfg/qor7070__fw_1_2.ini"}));
        MemIniFile start("start.ini");
        start.writeInteger("connect", "stopbits", 0);
        start.writeInteger("connect", "receive", 200);
        QVERIFY(start.updateFile());
        PlantConfig config;
        config.controllers.push_back({"Kiln/A", sim.portSetting(), 1, {}, {}, {}, {}});
        config.controllers.push_back({"Печь", sim.portSetting(), 2, {}, {}, {}, {}});
        QString error;
        QVERIFY2(WritePlant(kPlantFileName, config, error), qPrintable(error));
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker->port(), {"vt/#"}));
        Plant plant(QDir::currentPath(), config);
        QVERIFY2(plant.Start(error), qPrintable(error));
        MqttPlantFeeds feeds(plant, brokerSettings());
        QVERIFY2(feeds.Start(error), qPrintable(error));
        QCOMPARE(feeds.size(), 2);
        const QStringList levels{"Kiln_A", "Печь"};
        for (int k = 0; k < 2; ++k) {
            QCOMPARE(feeds.bridge(k).controllerLevel(), levels[k]);
            QVERIFY(sub.waitFor([&] {
                return sub.count(QStringLiteral("vt/%1/sensor/12").arg(levels[k])) > 0 &&
                       sub.latest(QStringLiteral("vt/%1/status").arg(levels[k])).payload == "online";
            }, 30000));
        }
        for (int k = 0; k < 2; ++k) {
            const DeviceRegisterMap &m = plant.controller(k).state().registerMap;
            for (int n = 1; n <= 12; ++n) {
                const QJsonObject o =
                    JsonOf(sub.latest(QStringLiteral("vt/%1/sensor/%2").arg(levels[k]).arg(n)).payload);
                QCOMPARE(o["t"].toInt(-1), int(NamedValue(quint16(m.QOR_TEMPERATURE_ADDR + n - 1), k)));
            }
            QCOMPARE(feeds.bridge(k).state(), MqttBridge::State::Connected);
        }
        // Two client ids: neither threw the other off the broker.
        QVERIFY2(!broker->log().contains("already connected"), qPrintable(broker->log()));
        plant.Stop();
    }

    // A window takes a plant's controller over and gives it back: the feed follows the
    // engine that steps, so what the controller reads goes on arriving under its name.
    void plantWindowAttached() {
        QVERIFY2(broker->start(), qPrintable(broker->errorText()));
        QVERIFY2(StartShippedSim(sim, {"--sensors", "12", "--address", "1"}), qPrintable(sim.errorText()));
        command("freeze");
        command("set temp 1 55");
        QVERIFY(CopyShippedData({"start.ini", "default.ini", "Cfg/qor7070__fw_1_2.ini"}));
        MemIniFile start("start.ini");
        start.writeInteger("connect", "stopbits", 0);
        start.writeInteger("connect", "receive", 200);
        QVERIFY(start.updateFile());
        PlantConfig config;
        config.controllers.push_back({"Kiln", sim.portSetting(), 1, {}, {}, {}, {}});
        QString error;
        QVERIFY2(WritePlant(kPlantFileName, config, error), qPrintable(error));
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker->port(), {"vt/#"}));
        Plant plant(QDir::currentPath(), config);
        QVERIFY2(plant.Start(error), qPrintable(error));
        MqttPlantFeeds feeds(plant, brokerSettings());
        QVERIFY2(feeds.Start(error), qPrintable(error));
        auto t1 = [&] { return JsonOf(sub.latest("vt/Kiln/sensor/1").payload)["t"].toInt(); };
        QVERIFY(sub.waitFor([&] { return t1() == 55; }, 30000));
        PlantController &c = plant.controller(0);
        {
            RecorderView view;
            MainState window(view, c.place());
            PollCycle windowCycle(window);
            window.SensorDataShown();
            c.Attach(window, windowCycle);
            command("set temp 1 66");
            QVERIFY(sub.waitFor([&] { return t1() == 66; }, 30000));
            c.Release();
            QVERIFY(sub.waitFor([&] { return !c.Stepping(); }, 20000));
        }
        command("set temp 1 77");
        QVERIFY(sub.waitFor([&] { return t1() == 77; }, 30000));
        plant.Stop();
    }

    // "offline" on the status topic when the program goes: its goodbye when closed, the
    // broker's last will when killed.
    void offlineWhenGone_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("SIGKILL") << true;
        QTest::newRow("closed") << false;
    }
    void offlineWhenGone() {
        QFETCH(bool, killed);
        QVERIFY2(broker->start(), qPrintable(broker->errorText()));
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker->port(), {"vt/#"}));
        if (killed) {
            QProcess child;
            child.start(MQTT_CHILD_PATH, {broker->url(), "vt", "kiln"});
            QVERIFY(child.waitForStarted());
            QVERIFY(sub.waitFor([&] { return sub.latest("vt/kiln/status").payload == "online"; }));
            QByteArray said;
            QVERIFY(sub.waitFor([&] {
                said += child.readAll();
                return said.contains("connected\n");
            }));
            ::kill(pid_t(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished());
        } else {
            MqttSettings s = brokerSettings();
            s.keepAliveSeconds = 60; // no will could come in the time waited
            auto bridge = std::make_unique<MqttBridge>(s, "kiln", NoTexts());
            QString error;
            QVERIFY(bridge->Start(error));
            bridge->PublishRetained(bridge->topic("status"), "online");
            QVERIFY(sub.waitFor([&] { return sub.latest("vt/kiln/status").payload == "online"; }));
            bridge.reset();
        }
        QVERIFY(sub.waitFor([&] { return sub.latest("vt/kiln/status").payload == "offline"; }));
        MqttSubscriber later;
        QVERIFY(later.connect(broker->port(), {"vt/kiln/status"}));
        QVERIFY(later.waitFor([&] { return later.count("vt/kiln/status") == 1; }));
        QCOMPARE(later.latest("vt/kiln/status").payload, QByteArray("offline"));
        QVERIFY(later.latest("vt/kiln/status").retain);
    }

    // The broker stopped and started again while the engine polls: the bridge's calls never
    // wait for it, and the latest values are on the broker again afterwards.
    void brokerRestarted() {
        QVERIFY2(broker->start(), qPrintable(broker->errorText()));
        QVERIFY2(StartShippedSim(sim, {"--sensors", "12"}), qPrintable(sim.errorText()));
        prepare();
        command("freeze");
        Engine e(brokerSettings());
        // The feed's share of each read, timed by a listener either side of it.
        QElapsedTimer clock;
        clock.start();
        qint64 before = 0, worstFeedNs = 0;
        std::vector<qint64> stepsNs;
        Engine *pe = &e;
        const int first = e.cycle.sensorDataRead.Listen([&] { before = clock.nsecsElapsed(); });
        pe->feed->Follow(e.state, e.cycle, e.history.get()); // after the first listener
        const int last = e.cycle.sensorDataRead.Listen(
            [&] { worstFeedNs = std::max(worstFeedNs, clock.nsecsElapsed() - before); });
        QVERIFY(e.start());
        QVERIFY(e.connected());
        QVERIFY(e.stepUntil([&] { return bool(e.state.linkUp); }));
        e.step();
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker->port(), {"vt/#"}));
        QVERIFY(e.flushed(sub));
        sub.disconnect();

        broker->stop();
        QVERIFY(sub.waitFor([&] { return e.bridge->state() != MqttBridge::State::Connected; }));
        command("set temp 5 88");
        command("set status 6 20");
        const quint64 droppedBefore = e.bridge->droppedCount();
        for (int i = 0; i < 20; ++i) {
            const qint64 t0 = clock.nsecsElapsed();
            e.step(i == 10 ? 61000 : 1000); // a minute's refresh while away
            stepsNs.push_back(clock.nsecsElapsed() - t0);
        }
        QVERIFY(e.bridge->state() != MqttBridge::State::Connected);
        // One message for the status bar, not a flood: the failure and when it tries again.
        QVERIFY(sub.waitFor([&] { return e.bridge->stateText().startsWith(ru(Msg::n715)); }));

        QVERIFY2(broker->start(), qPrintable(broker->errorText()));
        // Back-off: the first retry comes within a few seconds.
        QVERIFY(sub.waitFor([&] {
            e.step();
            return e.bridge->state() == MqttBridge::State::Connected;
        }, 20000));
        MqttSubscriber again;
        QVERIFY(again.connect(broker->port(), {"vt/#"}));
        QVERIFY(e.flushed(again));
        // The broker's retained copy comes first; a publish still on its way from the steps
        // above may follow it live, without the flag.
        const auto firstOf = [&](const QString &topic) {
            for (const auto &m : again.messages())
                if (m.topic == topic)
                    return m;
            return MqttSubscriber::Message{};
        };
        const auto s5 = firstOf("vt/addr100/sensor/5");
        QVERIFY(s5.retain);
        QCOMPARE(JsonOf(s5.payload)["t"].toInt(), 88);
        QCOMPARE(JsonOf(again.latest("vt/addr100/sensor/5").payload)["t"].toInt(), 88);
        QCOMPARE(JsonOf(again.latest("vt/addr100/sensor/6").payload)["status"].toInt(), 20);
        QCOMPARE(again.latest("vt/addr100/status").payload, QByteArray("online"));
        QVERIFY(e.bridge->droppedCount() >= droppedBefore);

        e.cycle.sensorDataRead.Unlisten(first);
        e.cycle.sensorDataRead.Unlisten(last);
        std::sort(stepsNs.begin(), stepsNs.end());
        qInfo("broker away: step median %.2f ms, worst %.2f ms; the feed's worst share %.3f ms",
              stepsNs[stepsNs.size() / 2] / 1e6, stepsNs.back() / 1e6, worstFeedNs / 1e6);
        // Not a speed test: a bound this loose only fails when a publish waits for the
        // broker (a connect or a send blocking on the caller's thread takes seconds).
        QVERIFY2(worstFeedNs < 250000000, qPrintable(QString::number(worstFeedNs / 1e6)));
    }

    // A login the broker refuses: its message, nothing published; a password file others
    // can read: refused before any connection.
    void logins_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("worldReadable");
        QTest::addColumn<QString>("expected"); // empty: connected
        QTest::newRow("right") << "right" << false << QString();
        QTest::newRow("wrong password") << "wrong" << false << ru(Msg::n716);
        QTest::newRow("world-readable") << "right" << true << ru(Msg::n712);
    }
    void logins() {
        QFETCH(QString, password);
        QFETCH(bool, worldReadable);
        QFETCH(QString, expected);
        const QString passwd = broker->makePasswordFile("velm", "right");
        QVERIFY2(broker->start({"allow_anonymous false", "password_file " + passwd}),
                 qPrintable(broker->errorText()));
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker->port(), {"#"}, "velm", "right"));
        MqttSettings s = brokerSettings();
        s.user = "velm";
        s.passwordFile = broker->filePath("mine");
        QVERIFY(WriteFile(s.passwordFile, password.toUtf8() + '\n',
                          worldReadable ? kWorldReadable : kOwnerOnly));
        MqttBridge bridge(s, "kiln", NoTexts());
        QSignalSpy spy(&bridge, &MqttBridge::stateChanged);
        bridge.PublishRetained(bridge.topic("status"), "online");
        QString error;
        const bool started = bridge.Start(error);
        if (worldReadable) {
            QVERIFY(!started);
            QVERIFY2(error.startsWith(expected), qPrintable(error));
            QCOMPARE(bridge.state(), MqttBridge::State::Failed);
            return;
        }
        QVERIFY2(started, qPrintable(error));
        if (expected.isEmpty()) {
            QVERIFY(sub.waitFor([&] { return bridge.state() == MqttBridge::State::Connected; }));
            QVERIFY(sub.waitFor([&] { return sub.count("vt/kiln/status") == 1; }));
            return;
        }
        QVERIFY(sub.waitFor([&] { return bridge.stateText() == expected; }));
        QCOMPARE(bridge.state(), MqttBridge::State::Connecting); // it keeps trying
        QCOMPARE(sub.messages().size(), size_t(0));
        QVERIFY(!bridge.stateText().contains(password));
    }

    // mqtts to mosquitto's TLS listener: the CA that signed the broker's certificate lets
    // the bridge in, another one does not.
    void tls_data() {
        QTest::addColumn<QString>("ca");
        QTest::newRow("its CA") << "ca";
        QTest::newRow("another CA") << "other";
    }
    void tls() {
        QFETCH(QString, ca);
        QString error;
        QVERIFY2(broker->makeCertificates(&error), qPrintable(error));
        QVERIFY2(broker->makeCa("other", &error), qPrintable(error));
        const int tlsPort = FreeLoopbackPort();
        QVERIFY2(broker->start({"allow_anonymous true", QStringLiteral("listener %1 127.0.0.1").arg(tlsPort),
                               "cafile " + broker->filePath("ca.crt"),
                               "certfile " + broker->filePath("server.crt"),
                               "keyfile " + broker->filePath("server.key")}),
                 qPrintable(broker->errorText()));
        MqttSubscriber sub;
        QVERIFY(sub.connect(broker->port(), {"vt/#"}));
        MqttSettings s = brokerSettings();
        s.url = QStringLiteral("mqtts://127.0.0.1:%1").arg(tlsPort);
        s.caFile = broker->filePath(ca + ".crt");
        MqttBridge bridge(s, "kiln", NoTexts());
        bridge.PublishRetained(bridge.topic("status"), "online");
        QVERIFY2(bridge.Start(error), qPrintable(error));
        if (ca == "ca") {
            QVERIFY2(sub.waitFor([&] { return bridge.state() == MqttBridge::State::Connected; }),
                     qPrintable(bridge.stateText()));
            QVERIFY(sub.waitFor([&] { return sub.count("vt/kiln/status") == 1; }));
        } else {
            QVERIFY(sub.waitFor([&] { return bridge.stateText().startsWith(ru(Msg::n717)); }));
            QCOMPARE(sub.messages().size(), size_t(0));
        }
    }
};

QTEST_GUILESS_MAIN(TestMqtt)
#include "tst_mqtt.moc"
