// Quorlin's own certificate: what it holds, when it is kept or made anew, the key's file mode,
// and a real TLS handshake with a client that trusts it.
#include "platform/OwnCertificate.h"
#include "platform/SelfSignedCertificate.h"
#include "support/FileBytes.h"
#include "support/TestCertificates.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

const QString TestHost = u"quorlin-test.example"_s;

QFile::Permissions ModeOf(const QString& path) {
    // The "user" bits repeat the owner's for the owner; only the owner's say the mode.
    return QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

} // namespace

class tst_OwnCertificate : public QObject {
    Q_OBJECT

private:
    TestCertificates certificates;

private Q_SLOTS:
    void initTestCase() { QVERIFY2(certificates.Make(), certificates.log.constData()); }

    // Read back by openssl, not by the code that made it.
    void madeForThisMachine() {
        const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
        const MadeCertificate made = MakeSelfSignedCertificate(TestHost, now);
        QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
        QVERIFY(made.keyPem.startsWith("-----BEGIN PRIVATE KEY-----\n"));

        QProcess openssl;
        openssl.start(u"openssl"_s, {u"x509"_s, u"-noout"_s, u"-text"_s});
        openssl.write(made.certificatePem);
        openssl.closeWriteChannel();
        QVERIFY(openssl.waitForFinished(30000));
        const QByteArray text = openssl.readAllStandardOutput();
        for (const char* expected :
             {"Signature Algorithm: ecdsa-with-SHA256",
              "Issuer: CN = Quorlin on quorlin-test.example",
              "Subject: CN = Quorlin on quorlin-test.example",
              "Not Before: Mar  9 12:00:00 2026 GMT", "Not After : Mar  9 12:00:00 2031 GMT",
              "NIST CURVE: P-256", "X509v3 Basic Constraints: critical\n                CA:FALSE",
              "X509v3 Key Usage: critical\n                Digital Signature\n",
              "X509v3 Extended Key Usage: \n                TLS Web Server Authentication\n",
              "DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1, "
              "DNS:quorlin-test.example\n"}) {
            QVERIFY2(text.contains(expected), qPrintable(expected + "\nin\n"_ba + text));
        }
    }

    void hostNamesThatAreNoDnsNameLeftOut() {
        const MadeCertificate made =
            MakeSelfSignedCertificate(u"bad,DNS:evil.example"_s, QDateTime::currentDateTimeUtc());
        QVERIFY2(made.error.isEmpty(), qPrintable(made.error));
        const QSslCertificate certificate(made.certificatePem, QSsl::Pem);
        QCOMPARE(certificate.subjectInfo(QSslCertificate::CommonName), QStringList{u"Quorlin"_s});
        QCOMPARE(certificate.subjectAlternativeNames().values(QSsl::DnsEntry),
                 QStringList{u"localhost"_s});
    }

    void madeOnceThenKept() {
        QTemporaryDir dir;
        const OwnCertificate first = EnsureOwnCertificate(dir.path(), TestHost);
        QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
        QCOMPARE(first.renewal, CertificateRenewal::Missing);
        QCOMPARE(first.keyPath, dir.filePath(u"Quorlin_Key.pem"_s));
        QCOMPARE(ModeOf(first.keyPath), QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray certificateBytes = ReadFileBytes(first.certificatePath);
        const QByteArray keyBytes = ReadFileBytes(first.keyPath);

        const OwnCertificate second = EnsureOwnCertificate(dir.path(), TestHost);
        QCOMPARE(second.renewal, CertificateRenewal::Kept);
        QVERIFY(RenewalNotice(second.renewal, second.certificatePath).isEmpty());
        QCOMPARE(second.certificate, first.certificate);
        QVERIFY(!second.key.isNull());
        QCOMPARE(ReadFileBytes(first.certificatePath), certificateBytes);
        QCOMPARE(ReadFileBytes(first.keyPath), keyBytes);
    }

    void madeAnew_data() {
        QTest::addColumn<QString>("certificate"); // a test certificate's name, or what is there
        QTest::addColumn<QString>("key");
        QTest::addColumn<CertificateRenewal>("renewal");
        QTest::newRow("key missing") << u"self"_s << QString() << CertificateRenewal::Missing;
        QTest::newRow("certificate not PEM")
            << u"garbage"_s << u"self"_s << CertificateRenewal::Unreadable;
        QTest::newRow("key of another certificate")
            << u"good"_s << u"self"_s << CertificateRenewal::Mismatched;
        QTest::newRow("expired") << u"expired"_s << u"expired"_s << CertificateRenewal::OutOfDate;
        QTest::newRow("ten days left")
            << u"ten days left"_s << u"ten days left"_s << CertificateRenewal::OutOfDate;
    }

    void madeAnew() {
        QFETCH(QString, certificate);
        QFETCH(QString, key);
        QFETCH(CertificateRenewal, renewal);
        QTemporaryDir dir;
        const QString certificatePath = dir.filePath(u"Quorlin_Certificate.pem"_s);
        const QString keyPath = dir.filePath(u"Quorlin_Key.pem"_s);
        const MadeCertificate almostOld = MakeSelfSignedCertificate(
            TestHost, QDateTime::currentDateTimeUtc().addDays(-(5 * 365 - 10)));
        const auto bytes = [&](const QString& name, bool isKey) {
            if (name == u"garbage") {
                return QByteArray("not a certificate\n");
            }
            if (name == u"ten days left") {
                return isKey ? almostOld.keyPem : almostOld.certificatePem;
            }
            return ReadFileBytes(isKey ? certificates.KeyPath(name) : certificates.Path(name));
        };
        WriteFileBytes(certificatePath, bytes(certificate, false));
        if (!key.isEmpty()) {
            WriteFileBytes(keyPath, bytes(key, true));
            QVERIFY(QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ReadGroup | QFile::ReadOther));
        }

        const OwnCertificate own = EnsureOwnCertificate(dir.path(), TestHost);
        QVERIFY2(own.error.isEmpty(), qPrintable(own.error));
        QCOMPARE(own.renewal, renewal);
        QVERIFY(!RenewalNotice(own.renewal, own.certificatePath).isEmpty());
        QCOMPARE(ModeOf(keyPath), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(QSslCertificate::fromPath(certificatePath).value(0), own.certificate);
        QCOMPARE(own.certificate.subjectInfo(QSslCertificate::CommonName),
                 QStringList{u"Quorlin on quorlin-test.example"_s});
        QCOMPARE(EnsureOwnCertificate(dir.path(), TestHost).renewal, CertificateRenewal::Kept);
    }

    void unwritableFolderReported() {
        QTemporaryDir dir;
        const OwnCertificate own = EnsureOwnCertificate(UnwritableFolder(dir.path()), TestHost);
        QVERIFY(!own.error.isEmpty());
        QVERIFY(own.certificate.isNull());
    }

    void trustedByAClient_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("peerName");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("localhost") << u"127.0.0.1"_s << u"localhost"_s << true;
        QTest::newRow("127.0.0.1") << u"127.0.0.1"_s << u"127.0.0.1"_s << true;
        QTest::newRow("::1") << u"::1"_s << u"::1"_s << true;
        QTest::newRow("the host name") << u"127.0.0.1"_s << TestHost << true;
        QTest::newRow("another name") << u"127.0.0.1"_s << u"other.example"_s << false;
    }

    void trustedByAClient() {
        QFETCH(QString, address);
        QFETCH(QString, peerName);
        QFETCH(bool, trusted);
        QTemporaryDir dir;
        const OwnCertificate own = EnsureOwnCertificate(dir.path(), TestHost);
        QVERIFY2(own.error.isEmpty(), qPrintable(own.error));

        QSslServer server;
        QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
        serving.setLocalCertificate(own.certificate);
        serving.setPrivateKey(own.key);
        server.setSslConfiguration(serving);
        if (!server.listen(QHostAddress(address), 0)) {
            QSKIP("this loopback address cannot be listened on here");
        }

        QSslSocket client;
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        trusting.setCaCertificates({own.certificate});
        trusting.setPeerVerifyMode(QSslSocket::VerifyPeer);
        client.setSslConfiguration(trusting);
        QSignalSpy encrypted(&client, &QSslSocket::encrypted);
        QList<QSslError> errors;
        connect(&client, &QSslSocket::sslErrors, this,
                [&errors](const QList<QSslError>& found) { errors += found; });
        client.connectToHostEncrypted(address, server.serverPort(), peerName);
        QTRY_VERIFY_WITH_TIMEOUT(!encrypted.isEmpty() || !errors.isEmpty(), 20000);
        QCOMPARE(!encrypted.isEmpty(), trusted);
        if (!trusted) {
            QCOMPARE(errors.value(0).error(), QSslError::HostNameMismatch);
        }
    }
};

QTEST_GUILESS_MAIN(tst_OwnCertificate)
#include "tst_own_certificate.moc"
