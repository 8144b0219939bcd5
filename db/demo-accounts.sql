-- The demo members' own server accounts, for the demo passwords that db/demo.sql lists (apply after it
-- and after accounts.sql). Safe to apply again: an account that exists keeps its password. A member with
-- an account of their own has no password in users.
-- Each account is made from its password's ed25519 public key (as the client makes it at registration),
-- so that no password reaches the server or its binary log.

SET NAMES utf8mb4;

DELIMITER //
BEGIN NOT ATOMIC
    FOR member IN (SELECT 1 AS syid, '7w0ULtGMzG20I+YAiBVgdc99fq2p+4jHhl6WGomRX9M' AS account_key  -- 7
                   UNION ALL SELECT 1002, 'ubQh6YN0KXY848z3aVxSseAiJ3ihqS9efYD8LeLSwMA'  -- member-2026
                   UNION ALL SELECT 1003, 'ubQh6YN0KXY848z3aVxSseAiJ3ihqS9efYD8LeLSwMA'
                   UNION ALL SELECT 1004, 'ubQh6YN0KXY848z3aVxSseAiJ3ihqS9efYD8LeLSwMA'
                   UNION ALL SELECT 1005, '/6h1xn10HJfP8GJCJiaJ4rq3Qv1nGW5dr9GJx+6iC4k'  -- team-2026
                   UNION ALL SELECT 1009, '842Ae8o7X5ZsZuWU7CMvB5fDC2E37s4Vjmk0XItygLU'  -- admin-2026
                   UNION ALL SELECT 1020, 't1jZeS3Mx9VdfFLD+XJRmJMfZ3VDEM6FA9ztpcevrok') DO  -- top-2026
        IF EXISTS (SELECT 1 FROM users WHERE syid = member.syid)
           AND NOT EXISTS (SELECT 1 FROM mysql.user WHERE User = CONCAT(rovanta_account_prefix(), member.syid)
                                                     AND Host = '%') THEN
            CALL rovanta_sync_account(member.syid, member.account_key);
            UPDATE users SET password = NULL WHERE syid = member.syid;
        END IF;
    END FOR;
END//
DELIMITER ;
