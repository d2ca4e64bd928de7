#pragma once
// The room password in the desktop's secret store (the Secret Service, through libsecret),
// never in a file of ours. Every call returns at once; the answer comes later on the
// thread's event loop, and not at all once the context object is gone.

#include "ClanModule.h"

namespace bosstimer {

void LookupClanPassword(const TClanSecretKey& key, QObject* context, TSecretCallback done);
void StoreClanPassword(const TClanSecretKey& key, const QString& password, QObject* context,
                       TSecretCallback done);
void ClearClanPassword(const TClanSecretKey& key, QObject* context, TSecretCallback done);

}  // namespace bosstimer
