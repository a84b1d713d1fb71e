#include <QtTest>
class Tsttst_guifunc : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(Tsttst_guifunc)
#include "tst_guifunc.moc"
