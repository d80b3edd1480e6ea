// corvana-signal serving wss with a certificate made for the test, over loopback.
#include "signal_server_launcher.h"
#include "signal_test_peer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using corvana::testing::SignalServerLauncher;
using corvana::testing::SignalTestPeer;
using nlohmann::json;

namespace {

// A self-signed certificate for 127.0.0.1 and its key, made with the openssl tool.
bool makeCertificate(const QString& folder) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    // -nodes leaves the private key unencrypted, so the server can load it without a passphrase.
    // The subjectAltName entry must name the same IP as secureUrl(), because the TLS client checks
    // the address it dialled against the certificate.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"),
                   folder + QStringLiteral("/key.pem"), QStringLiteral("-out"), folder + QStringLiteral("/cert.pem")});
    // waitForFinished() is also false when the tool could not be started or runs past 30 seconds,
    // so a machine without openssl yields false here. The exit code means something only after a
    // normal exit, which is why the status is tested first.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// Trusts exactly the test's certificate.
QString secureUrl(const SignalServerLauncher& server) { return QStringLiteral("wss://127.0.0.1:%1").arg(server.port()); }

// Replaces the peer's CA list instead of adding to it, so no system root counts. Call it before
// open(), since the handshake uses the configuration set by then. An unreadable file gives an
// empty list, and the handshake then fails.
void trust(SignalTestPeer& peer, const QString& certificateFile) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslCertificate::fromPath(certificateFile));
    peer.socket().setSslConfiguration(config);
}

} // namespace

// The tests share one certificate and key in m_dir, made once before the first of them. Each test
// starts its own server process on those files, so none depends on another having run.
class TestSignalServerTls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this slot once before the others and skips them all if it fails, so a missing
    // tool shows up as one clear failure.
    void initTestCase() { QVERIFY2(makeCertificate(m_dir.path()), "the openssl tool could not make a certificate"); }

    void registersAndRoutesOverWss() {
        SignalServerLauncher server({QStringLiteral("--cert"), m_dir.filePath(QStringLiteral("cert.pem")),
                                     QStringLiteral("--key"), m_dir.filePath(QStringLiteral("key.pem"))});
        QVERIFY2(server.start(), qPrintable(server.output()));
        QVERIFY(server.output().contains(QStringLiteral("listening on wss://")));
        SignalTestPeer viewer, host;
        trust(viewer, m_dir.filePath(QStringLiteral("cert.pem")));
        trust(host, m_dir.filePath(QStringLiteral("cert.pem")));
        QVERIFY(viewer.open(secureUrl(server)) && host.open(secureUrl(server)));
        const QString viewerId = viewer.registerDevice();
        const QString hostId = host.registerDevice();
        QVERIFY(!viewerId.isEmpty() && !hostId.isEmpty());

        // Big enough to take several TLS records each way.
        json offer{{"type", "offer"}, {"targetId", hostId.toStdString()},
                   {"sessionId", "0123456789abcdef0123456789abcdef"}, {"sdp", std::string(100000, 'v')}};
        // A TLS record carries at most 16384 bytes of plaintext, so the 100000 bytes of sdp need
        // at least seven.
        viewer.send(offer);
        const auto delivered = host.waitFor("offer");
        QVERIFY(delivered);
        // The offer was sent without a fromId, so this value was added on the way and must be the
        // ID the viewer registered under.
        QCOMPARE(delivered->value("fromId", std::string()), viewerId.toStdString());
        QCOMPARE(delivered->value("sdp", std::string()).size(), size_t(100000));
        // Both peers are still connected here, so stopping has to succeed with open TLS
        // connections.
        QCOMPARE(server.stop(), 0);
    }

    // A client that does not speak TLS gets no WebSocket upgrade; the server carries on.
    void plainClientIsRefused() {
        SignalServerLauncher server({QStringLiteral("--cert"), m_dir.filePath(QStringLiteral("cert.pem")),
                                     QStringLiteral("--key"), m_dir.filePath(QStringLiteral("key.pem"))});
        QVERIFY(server.start());
        SignalTestPeer plain;
        QVERIFY(!plain.open(server.url()));
        // This peer opens only after the plain one has failed, against the same server process,
        // and registers to show that messages still get through.
        SignalTestPeer secure;
        trust(secure, m_dir.filePath(QStringLiteral("cert.pem")));
        QVERIFY(secure.open(secureUrl(server)));
        QVERIFY(!secure.registerDevice().isEmpty());
    }

    // In the last two rows both files exist and one of them is right for its place, so the
    // expected message can come only from the file that is wrong. nothing.pem is never created.
    void unreadableCertificateOrKeyStopsStart_data() {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing certificate") << QStringLiteral("nothing.pem") << QStringLiteral("key.pem")
                                             << QStringLiteral("cannot read the certificate file");
        QTest::newRow("key given as certificate") << QStringLiteral("key.pem") << QStringLiteral("key.pem")
                                                  << QStringLiteral("the certificate file holds no PEM certificate");
        QTest::newRow("certificate given as key") << QStringLiteral("cert.pem") << QStringLiteral("cert.pem")
                                                  << QStringLiteral("the key file holds no readable PEM private key");
    }
    void unreadableCertificateOrKeyStopsStart() {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(QString, message);
        // Run directly instead of through the launcher, because this process is expected to end by
        // itself and the test needs its exit code and output.
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(SignalServerLauncher::binaryPath(),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data-file"),
                       m_dir.filePath(QStringLiteral("ids.sqlite")), QStringLiteral("--cert"), m_dir.filePath(certificate),
                       QStringLiteral("--key"), m_dir.filePath(key)});
        // A server that accepted the files would keep running, so the wait would time out after 10
        // seconds and fail here.
        QVERIFY(process.waitForFinished(10000));
        const QString output = QString::fromUtf8(process.readAll());
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(output.contains(message), qPrintable(output));
        // The files must be refused before the server announces that it accepts connections.
        QVERIFY(!output.contains(QStringLiteral("listening on")));
    }

private:
    // Holds cert.pem, key.pem and the ids.sqlite named in the failing starts. The folder is
    // deleted with the test object, so it outlasts every server started here.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSignalServerTls)
#include "tst_signal_server_tls.moc"
