#include "net/NetworkClasses.h"

#include "match/GameEventsNet.h"
#include "net/PeerConnection.h"
#include "net/ServerConnection.h"

void LinkNetworkClasses()
{
    // Taking the registrations' addresses keeps their objects in the link.
    static const void* const classes[] = {&NetBallEvent::dynClassRep, &NetControlEvent::dynClassRep,
                                          &ServerConnection::dynClassRep, &PeerConnection::dynClassRep};
    (void)classes;
}
