-- A register as the program's first schema made it: its tables, functions and triggers in public.
-- The tests make one of these to see init move it into the register's own schema.

CREATE FUNCTION public.labequip_device_version() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
  IF NEW.position <> OLD.position THEN
    RAISE EXCEPTION '设备的位置不能改变';
  END IF;
  NEW.version := OLD.version + 1;
  RETURN NEW;
END $$;

CREATE FUNCTION public.labequip_record_changes() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path TO '$user', 'public'
    AS $$
DECLARE
  what text := coalesce(nullif(current_setting('labequip.op', true), ''), 'outside');
  at timestamptz;
BEGIN
  PERFORM pg_advisory_xact_lock(1818321509, 2);
  at := coalesce(nullif(current_setting('labequip.time', true), '')::timestamptz, clock_timestamp());
  IF TG_OP = 'INSERT' THEN
    IF (SELECT max(position) - min(position) + 1 <> count(*) OR
               (min(position) > 1 AND NOT EXISTS (SELECT 1 FROM devices d WHERE d.position = min(n.position) - 1))
        FROM new_rows n) THEN
      RAISE EXCEPTION '设备的位置必须从 1 起连续';
    END IF;
    INSERT INTO changes (id, transaction, time, username, op, position, before, after, version)
    SELECT nextval('changes_id_seq'), txid_current(), at, session_user, what, n.position, NULL, ARRAY[n.num, n.kind, n.name, n.price, n.buy_time, n.scrapped, n.scrap_date, n.damaged, n.cost, n.handleway], n.version
    FROM (SELECT * FROM new_rows ORDER BY position) n;
  ELSIF TG_OP = 'UPDATE' THEN
    INSERT INTO changes (id, transaction, time, username, op, position, before, after, version)
    SELECT nextval('changes_id_seq'), txid_current(), at, session_user, what, n.position, ARRAY[o.num, o.kind, o.name, o.price, o.buy_time, o.scrapped, o.scrap_date, o.damaged, o.cost, o.handleway], ARRAY[n.num, n.kind, n.name, n.price, n.buy_time, n.scrapped, n.scrap_date, n.damaged, n.cost, n.handleway], n.version
    FROM (SELECT * FROM new_rows ORDER BY position) n JOIN old_rows o USING (position);
  ELSE
    IF EXISTS (SELECT 1 FROM devices WHERE position > (SELECT min(position) FROM old_rows)) THEN
      RAISE EXCEPTION '只能删除最后的设备,设备的位置必须连续';
    END IF;
    INSERT INTO changes (id, transaction, time, username, op, position, before, after, version)
    SELECT nextval('changes_id_seq'), txid_current(), at, session_user, what, o.position, ARRAY[o.num, o.kind, o.name, o.price, o.buy_time, o.scrapped, o.scrap_date, o.damaged, o.cost, o.handleway], NULL, NULL
    FROM (SELECT * FROM old_rows ORDER BY position DESC) o;
  END IF;
  RETURN NULL;
END $$;

CREATE FUNCTION public.labequip_refuse_truncate() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
  RAISE EXCEPTION '不能 TRUNCATE 设备表:请用 DELETE,历史才有记录';
END $$;

CREATE FUNCTION public.labequip_storable(value text, capacity integer) RETURNS boolean
    LANGUAGE sql IMMUTABLE STRICT
    AS $$
  SELECT value !~ '[\u0001-\u0020\u007f]' AND octet_length(convert_to(value, 'GBK')) <= capacity
$$;

CREATE TABLE public.changes (
    id bigint NOT NULL,
    transaction bigint NOT NULL,
    "time" timestamp with time zone NOT NULL,
    username text NOT NULL,
    op text NOT NULL,
    "position" bigint NOT NULL,
    before text[],
    after text[],
    version integer,
    CONSTRAINT changes_after_check CHECK ((cardinality(after) = 10)),
    CONSTRAINT changes_before_check CHECK ((cardinality(before) = 10)),
    CONSTRAINT changes_op_check CHECK ((op = ANY (ARRAY['add'::text, 'modify'::text, 'damage'::text, 'import'::text, 'replace'::text, 'outside'::text])))
);

CREATE SEQUENCE public.changes_id_seq
    START WITH 1
    INCREMENT BY 1
    NO MINVALUE
    NO MAXVALUE
    CACHE 1;

CREATE TABLE public.devices (
    "position" bigint NOT NULL,
    num text NOT NULL,
    kind text NOT NULL,
    name text NOT NULL,
    price text NOT NULL,
    buy_time text NOT NULL,
    scrapped text NOT NULL,
    scrap_date text NOT NULL,
    damaged text NOT NULL,
    cost text NOT NULL,
    handleway text NOT NULL,
    version integer DEFAULT 1 NOT NULL,
    CONSTRAINT devices_buy_time_check CHECK (public.labequip_storable(buy_time, 9)),
    CONSTRAINT devices_cost_check CHECK (public.labequip_storable(cost, 9)),
    CONSTRAINT devices_damaged_check CHECK (public.labequip_storable(damaged, 4)),
    CONSTRAINT devices_handleway_check CHECK (public.labequip_storable(handleway, 4)),
    CONSTRAINT devices_kind_check CHECK (public.labequip_storable(kind, 14)),
    CONSTRAINT devices_name_check CHECK (public.labequip_storable(name, 14)),
    CONSTRAINT devices_num_check CHECK (public.labequip_storable(num, 9)),
    CONSTRAINT devices_position_check CHECK (("position" > 0)),
    CONSTRAINT devices_price_check CHECK (public.labequip_storable(price, 9)),
    CONSTRAINT devices_scrap_date_check CHECK (public.labequip_storable(scrap_date, 14)),
    CONSTRAINT devices_scrapped_check CHECK (public.labequip_storable(scrapped, 9))
);

CREATE TABLE public.labequip_schema (
    version integer NOT NULL
);

ALTER TABLE ONLY public.changes
    ADD CONSTRAINT changes_pkey PRIMARY KEY (id);

ALTER TABLE ONLY public.devices
    ADD CONSTRAINT devices_pkey PRIMARY KEY ("position");

CREATE TRIGGER devices_deleted AFTER DELETE ON public.devices REFERENCING OLD TABLE AS old_rows FOR EACH STATEMENT EXECUTE FUNCTION public.labequip_record_changes();

CREATE TRIGGER devices_inserted AFTER INSERT ON public.devices REFERENCING NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION public.labequip_record_changes();

CREATE TRIGGER devices_truncated BEFORE TRUNCATE ON public.devices FOR EACH STATEMENT EXECUTE FUNCTION public.labequip_refuse_truncate();

CREATE TRIGGER devices_updated AFTER UPDATE ON public.devices REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION public.labequip_record_changes();

CREATE TRIGGER devices_version BEFORE UPDATE ON public.devices FOR EACH ROW EXECUTE FUNCTION public.labequip_device_version();

REVOKE ALL ON public.changes, public.changes_id_seq, public.labequip_schema FROM PUBLIC;
INSERT INTO public.labequip_schema (version) VALUES (1);
