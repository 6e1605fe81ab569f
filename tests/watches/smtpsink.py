#!/usr/bin/python3
"""A local SMTP server for tst_watchemail (Debian's python3-aiosmtpd).

Listens on 127.0.0.1 at a free port and prints "PORT <n>" once it accepts connections.
--mode starttls: STARTTLS offered and required before anything else; AUTH only over TLS.
--mode smtps:    TLS from the first byte (implicit TLS).
--mode plain:    no TLS at all (a server the delivery must refuse to use).
AUTH PLAIN/LOGIN accepts only --user/--password. Every command the tests care about (AUTH,
MAIL, RCPT, DATA) is appended to OUT/events.log; each message received is written to
OUT/mail-N.json: envelope, whether the session was encrypted and authenticated, the Subject
as sent and decoded, and the text body decoded.
Runs until killed.
"""

import argparse
import asyncio
import json
import logging
import os
import ssl
import sys
import warnings
from email import policy
from email.parser import BytesParser

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--mode', choices=['starttls', 'smtps', 'plain'], required=True)
    parser.add_argument('--cert')
    parser.add_argument('--key')
    parser.add_argument('--user', default='')
    parser.add_argument('--password', default='')
    parser.add_argument('--out', required=True)
    args = parser.parse_args()
    # aiosmtpd's own notes (deprecations, the smtps mode's AUTH without STARTTLS) are noise here.
    logging.getLogger('mail.log').setLevel(logging.ERROR)
    warnings.simplefilter('ignore')

    context = None
    if args.mode != 'plain':
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def event(text):
        with open(os.path.join(args.out, 'events.log'), 'a', encoding='utf-8') as f:
            f.write(text + '\n')

    def encrypted(server, session):
        return bool(session.ssl) or server.transport.get_extra_info('ssl_object') is not None

    received = [0]

    class Handler:
        async def handle_MAIL(self, server, session, envelope, address, mail_options):
            event('MAIL %s tls=%s' % (address, encrypted(server, session)))
            envelope.mail_from = address
            envelope.mail_options.extend(mail_options)
            return '250 OK'

        async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
            event('RCPT %s' % address)
            envelope.rcpt_tos.append(address)
            envelope.rcpt_options.extend(rcpt_options)
            return '250 OK'

        async def handle_DATA(self, server, session, envelope):
            event('DATA')
            raw = envelope.original_content or envelope.content
            message = BytesParser(policy=policy.default).parsebytes(raw)
            raw_subject = BytesParser(policy=policy.compat32).parsebytes(raw).get('Subject', '')
            body = message.get_body(preferencelist=('plain',))
            record = {
                'mail_from': envelope.mail_from,
                'rcpt_tos': envelope.rcpt_tos,
                'tls': encrypted(server, session),
                'authenticated': bool(session.authenticated),
                'subject': str(message['subject']),
                'raw_subject': str(raw_subject),
                'to': str(message['to']),
                'content_type': message.get_content_type(),
                'charset': body.get_content_charset() if body is not None else None,
                'body': body.get_content() if body is not None else None,
            }
            received[0] += 1
            path = os.path.join(args.out, 'mail-%d.json' % received[0])
            with open(path + '.part', 'w', encoding='utf-8') as f:
                json.dump(record, f, ensure_ascii=False)
            os.rename(path + '.part', path)
            return '250 Message accepted'

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        event('AUTH %s %s tls=%s' % (mechanism, 'ok' if ok else 'refused',
                                     encrypted(server, session)))
        return AuthResult(success=ok, handled=False)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        options = dict(hostname='localhost', loop=loop, authenticator=authenticator,
                       auth_required=bool(args.user))
        if args.mode == 'starttls':
            options.update(tls_context=context, require_starttls=True)
        elif args.mode == 'smtps':
            # The whole connection is TLS already; aiosmtpd only knows STARTTLS as "TLS".
            options.update(auth_require_tls=False)
        return SMTP(Handler(), **options)

    server = loop.run_until_complete(loop.create_server(
        factory, host='127.0.0.1', port=0, ssl=context if args.mode == 'smtps' else None))
    print('PORT %d' % server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
