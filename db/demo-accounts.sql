-- The demo members' own server accounts, from the demo passwords that db/demo.sql lists (apply after it
-- and after accounts.sql). Safe to apply again: an account that exists keeps its password. A member with
-- an account of their own has no password in users.
-- Demo data only: these passwords are public, and PASSWORD() here sends them to the server in the clear.

SET NAMES utf8mb4;

DELIMITER //
BEGIN NOT ATOMIC
    FOR member IN (SELECT 1 AS syid, '7' AS password
                   UNION ALL SELECT 1002, 'member-2026' UNION ALL SELECT 1003, 'member-2026'
                   UNION ALL SELECT 1004, 'member-2026' UNION ALL SELECT 1005, 'team-2026'
                   UNION ALL SELECT 1009, 'admin-2026' UNION ALL SELECT 1020, 'top-2026') DO
        IF EXISTS (SELECT 1 FROM users WHERE syid = member.syid) THEN
            CALL rovanta_run(CONCAT('CREATE USER IF NOT EXISTS ', QUOTE(CONCAT(rovanta_account_prefix(), member.syid)),
                                     '@''%'' IDENTIFIED VIA ed25519 USING PASSWORD(', QUOTE(member.password), ')'));
            CALL rovanta_sync_account(member.syid, NULL);
            UPDATE users SET password = NULL WHERE syid = member.syid;
        END IF;
    END FOR;
END//
DELIMITER ;
